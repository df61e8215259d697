#pragma once
// The multiformats unsigned varint: seven bits per byte, least significant group first, the high bit
// set on every byte but the last. At most nine bytes (63 bits), and only the shortest form is read,
// so that every value has exactly one encoding and identifiers compare byte for byte.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "core/bytes.hpp"

namespace korva::encoding {

inline constexpr std::string_view kInvalidVarint = "invalid varint";
inline constexpr std::size_t kMaxVarintSize = 9;
inline constexpr std::uint64_t kMaxVarintValue = (std::uint64_t{1} << 63) - 1;

struct Varint {
  std::uint64_t value = 0;
  std::size_t size = 0;  // bytes consumed

  bool operator==(const Varint&) const = default;
};

// Reads the varint at the start of `bytes`; what follows it is left to the caller.
Result<Varint> readVarint(ByteView bytes);

// Appends the shortest encoding of `value`, which must not exceed kMaxVarintValue.
void appendVarint(Bytes& out, std::uint64_t value);
// The same seven-bit groups with no bound of their own, as Protocol Buffers writes its 64-bit varints.
void appendSevenBitGroups(Bytes& out, std::uint64_t value);

}  // namespace korva::encoding
