#pragma once
#include <string_view>

namespace korva::pairing {

// Pairing tokens, bearer tokens and the participant API password are "token-shaped": 24 to 1024
// bytes with no carriage return, line feed, NUL, space or tab, so they travel safely in headers,
// files and environment variables.
bool tokenShaped(std::string_view text) noexcept;

}  // namespace korva::pairing
