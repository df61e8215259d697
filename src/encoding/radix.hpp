#pragma once
// Whole-number radix conversion as base58 and base36 use it: the bytes are one big-endian number
// written in the alphabet's digits, and every leading zero byte becomes one leading copy of the
// alphabet's first character (and back), so that leading zeros survive the round trip.
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/bytes.hpp"

namespace korva::encoding {

inline constexpr std::string_view kOutsideAlphabet = "character outside the alphabet";

// `alphabet` holds 2 to 256 distinct characters, the digit of value i at index i.
std::string radixEncode(ByteView bytes, std::string_view alphabet);
Result<Bytes> radixDecode(std::string_view text, std::string_view alphabet);

}  // namespace korva::encoding
