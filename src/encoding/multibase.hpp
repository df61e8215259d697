#pragma once
// Multibase text: one character naming the base, then the data in that base. The bases read are
// base16, base32, base32pad, base32hex, base32hexpad (lower and upper case each), base36 (both cases),
// base58btc, base58flickr, base64, base64pad, base64url and base64urlpad. Each prefix fixes the
// letter case and whether padding is present; text that deviates, or is not the canonical form of its
// bytes, is refused rather than guessed at.
#include <string_view>

#include "core/error.hpp"
#include "core/bytes.hpp"

namespace korva::encoding {

inline constexpr std::string_view kInvalidMultibase = "invalid multibase text";

Result<Bytes> multibaseDecode(std::string_view text);

}  // namespace korva::encoding
