#pragma once
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/bytes.hpp"

namespace korva::encoding {

inline constexpr std::string_view kInvalidHex = "invalid hexadecimal text";

// Two lower-case hex digits per byte.
std::string hexEncode(ByteView bytes);

// An even number of hex digits of either case, nothing else (no "0x").
Result<Bytes> hexDecode(std::string_view text);

}  // namespace korva::encoding
