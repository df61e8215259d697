// cleanNodeLabel on any bytes: valid UTF-8 of 1 to 80 code points, no control character, no white
// space in front; cleaning again only trims white space the cut left at the end, and then nothing
// changes any more.
#include <cstddef>
#include <cstdint>

#include "json/utf8.hpp"
#include "json_round_trip.hpp"
#include "pairing/node_label.hpp"

using namespace korva;

namespace {

bool control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string label = pairing::cleanNodeLabel(fuzz::textOf(data, size));
  fuzz::require(utf8::valid(label) == label, "the label is valid UTF-8");
  std::size_t codePoints = 0;
  for (std::string_view rest = label; !rest.empty(); ++codePoints) {
    utf8::Decoded d = utf8::decode(rest);
    fuzz::require(!control(d.rune), "the label holds no control character");
    rest.remove_prefix(d.size);
  }
  fuzz::require(codePoints >= 1 && codePoints <= pairing::kMaxLabelCodePoints, "the label has 1 to 80 code points");
  fuzz::require(label.front() != ' ', "no space in front");
  const std::string twice = pairing::cleanNodeLabel(label);
  fuzz::require(label.starts_with(twice), "cleaning again only trims the end");
  fuzz::require(pairing::cleanNodeLabel(twice) == twice, "twice cleaned is clean");
  return 0;
}
