/*
 * Decodes text by first settling where the padding starts, then mapping characters to values
 * through a table and shifting their bits through a small buffer that gives up a byte whenever
 * eight are ready.
 */
#include "encoding/rfc4648.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>

namespace korva::encoding {

Result<Bytes> rfc4648Decode(std::string_view text, std::string_view alphabet, Padding padding) {
  const unsigned bitsPerChar = static_cast<unsigned>(std::countr_zero(alphabet.size()));

  std::size_t dataSize = std::min(text.find('='), text.size());
  if (padding == Padding::required) {
    // Characters per block: lcm(8, 5) / 5 = 8 for base32, so two data characters need six '='.
    const std::size_t block = std::lcm(8u, bitsPerChar) / bitsPerChar;
    const std::size_t padSize = text.size() - dataSize;
    if (padSize != (block - dataSize % block) % block) return fail(kInvalidRfc4648);
    if (text.find_first_not_of('=', dataSize) != std::string_view::npos) return fail(kInvalidRfc4648);
  } else if (dataSize != text.size()) {
    return fail(kInvalidRfc4648);
  }

  std::array<int, 256> values;
  values.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);

  Bytes out;
  out.reserve(dataSize * bitsPerChar / 8);
  unsigned buffer = 0;
  unsigned bits = 0;
  for (char c : text.substr(0, dataSize)) {
    const int value = values[static_cast<unsigned char>(c)];
    if (value < 0) return fail(kInvalidRfc4648);
    buffer = buffer << bitsPerChar | static_cast<unsigned>(value);
    bits += bitsPerChar;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
      buffer &= (1u << bits) - 1;
    }
  }
  // Two base64 characters hold 12 bits: one byte, and four left over that must be zero. A single
  // character leaves six, a whole character, and fails.
  if (bits >= bitsPerChar || buffer != 0) return fail(kInvalidRfc4648);
  return out;
}

}  // namespace korva::encoding
