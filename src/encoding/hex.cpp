/*
 * Converts between bytes and hexadecimal text, two digits per byte with the high half first;
 * decoding fails as a whole on the first bad pair.
 */
#include "encoding/hex.hpp"

#include "core/patterns.hpp"

namespace korva::encoding {

std::string hexEncode(ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

Result<Bytes> hexDecode(std::string_view text) {
  if (text.size() % 2 != 0) return fail(kInvalidHex);
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = patterns::hexDigitValue(text[i]);
    const int low = patterns::hexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return fail(kInvalidHex);
    // "4f" gives 4 and 15, hence 4 << 4 | 15 = 79. Negative values must be gone before this shift.
    out.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return out;
}

}  // namespace korva::encoding
