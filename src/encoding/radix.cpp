#include "encoding/radix.hpp"

#include <algorithm>
#include <array>

#include "core/wipe.hpp"

namespace korva::encoding {
namespace {

// Whole bits one digit of `base` carries, at least 1.
std::size_t digitBits(std::size_t base) {
  std::size_t bits = 1;
  while ((std::size_t{1} << (bits + 1)) <= base) ++bits;
  return bits;
}

}  // namespace

std::string radixEncode(ByteView bytes, std::string_view alphabet) {
  const std::size_t base = alphabet.size();
  const std::size_t zeros = std::ranges::find_if(bytes, [](std::uint8_t b) { return b != 0; }) - bytes.begin();
  std::vector<std::uint8_t> digits;  // least significant first
  // Room for the largest number of digits up front: the working number may be a key, and a buffer
  // left behind by growth could not be wiped.
  digits.reserve((bytes.size() - zeros) * 8 / digitBits(base) + 1);
  for (std::uint8_t b : bytes.subspan(zeros)) {
    unsigned carry = b;
    for (std::uint8_t& digit : digits) {
      carry += static_cast<unsigned>(digit) << 8;
      digit = static_cast<std::uint8_t>(carry % base);
      carry /= base;
    }
    for (; carry != 0; carry /= base) digits.push_back(static_cast<std::uint8_t>(carry % base));
  }
  std::string out;
  out.reserve(zeros + digits.size());
  out.assign(zeros, alphabet.front());
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(alphabet[*it]);
  wipe(digits);
  return out;
}

Result<Bytes> radixDecode(std::string_view text, std::string_view alphabet) {
  std::array<int, 256> values;
  values.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);

  const std::size_t zeros = std::min(text.find_first_not_of(alphabet.front()), text.size());
  Bytes number;  // least significant byte first
  // A digit never carries more than a byte, so this much room is never outgrown (see radixEncode).
  number.reserve(text.size() - zeros + 1);
  for (char c : text.substr(zeros)) {
    const int value = values[static_cast<unsigned char>(c)];
    if (value < 0) {
      wipe(number);
      return fail(kOutsideAlphabet);
    }
    unsigned carry = static_cast<unsigned>(value);
    for (std::uint8_t& b : number) {
      carry += static_cast<unsigned>(b) * static_cast<unsigned>(alphabet.size());
      b = static_cast<std::uint8_t>(carry & 0xFF);
      carry >>= 8;
    }
    for (; carry != 0; carry >>= 8) number.push_back(static_cast<std::uint8_t>(carry & 0xFF));
  }
  Bytes out;
  out.reserve(zeros + number.size());
  out.assign(zeros, 0);
  out.insert(out.end(), number.rbegin(), number.rend());
  wipe(number);
  return out;
}

}  // namespace korva::encoding
