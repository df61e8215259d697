/*
 * Cleans a label by decoding it to code points, trimming and capping that list, then encoding what
 * remains as UTF-8.
 */
#include "pairing/node_label.hpp"

#include <vector>

#include "json/utf8.hpp"

namespace korva::pairing {
namespace {

bool control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The Unicode White_Space property.
bool whiteSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::string cleanNodeLabel(std::string_view label) {
  std::vector<char32_t> runes;
  while (!label.empty()) {
    utf8::Decoded d = utf8::decode(label);
    // Replacing before trimming lets control characters at either end be trimmed as spaces.
    runes.push_back(control(d.rune) ? U' ' : d.rune);
    label.remove_prefix(d.size);
  }
  std::size_t begin = 0, end = runes.size();
  while (begin < end && whiteSpace(runes[begin])) ++begin;
  while (end > begin && whiteSpace(runes[end - 1])) --end;
  // Capped after trimming, so leading white space uses up none of the 80; the limit counts code
  // points, not bytes.
  if (end - begin > kMaxLabelCodePoints) end = begin + kMaxLabelCodePoints;
  if (begin == end) return std::string(kDefaultNodeLabel);
  std::string out;
  for (std::size_t i = begin; i < end; ++i) utf8::append(out, runes[i]);
  return out;
}

}  // namespace korva::pairing
