#pragma once
// The bit-group encodings of RFC 4648 (base16, base32, base32hex, base64, base64url): each character
// carries log2(alphabet size) bits, most significant first. Only canonical text is read: bits left
// over after the last whole byte must be zero and may not make up a whole character, and padding is
// either absent or exactly what fills the last block.
#include <string_view>

#include "core/error.hpp"
#include "core/bytes.hpp"

namespace korva::encoding {

inline constexpr std::string_view kInvalidRfc4648 = "invalid base-encoded text";

enum class Padding { none, required };

// `alphabet` holds 16, 32 or 64 distinct characters, none of them '='.
Result<Bytes> rfc4648Decode(std::string_view text, std::string_view alphabet, Padding padding);

}  // namespace korva::encoding
