#include "encoding/varint.hpp"

#include <stdexcept>

namespace korva::encoding {

Result<Varint> readVarint(ByteView bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < kMaxVarintSize && i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      // A zero final group after the first byte means the value had a shorter form.
      if (b == 0 && i > 0) return fail(kInvalidVarint);
      return Varint{value, i + 1};
    }
  }
  return fail(kInvalidVarint);  // truncated, or longer than nine bytes
}

void appendVarint(Bytes& out, std::uint64_t value) {
  if (value > kMaxVarintValue) throw std::invalid_argument("varint value exceeds 63 bits");
  appendSevenBitGroups(out, value);
}

void appendSevenBitGroups(Bytes& out, std::uint64_t value) {
  for (; value >= 0x80; value >>= 7) out.push_back(static_cast<std::uint8_t>(value | 0x80));
  out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace korva::encoding
