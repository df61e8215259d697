#pragma once
// Random identifiers and the digests the service keys its records by.
#include <cstdint>
#include <string>
#include <string_view>

namespace korva::wallet {

// 43 base64url characters (32 random bytes): token-shaped, and safe in a header or a file name.
std::string randomToken();
// 24 lower-case hex digits (12 random bytes).
std::string randomNodeId();
// 2 * bytes lower-case hex digits.
std::string randomHex(std::size_t bytes);
std::string sha256Hex(std::string_view text);
std::int64_t nowMilliseconds();

}  // namespace korva::wallet
