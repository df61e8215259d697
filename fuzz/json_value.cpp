// Any text through the JSON reader: it never crashes, refuses nesting past kMaxDepth, and a value it
// accepts is written as valid UTF-8 JSON that reads back; from the second write on, nothing changes
// (the first turns invalid UTF-8 into the escape \ufffd, which reads back as the character U+FFFD).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "json/encode.hpp"
#include "json/parse.hpp"
#include "json/utf8.hpp"
#include "json_round_trip.hpp"

using namespace korva;

namespace {

std::size_t depthOf(const json::Node& node) {
  std::size_t deepest = 0;
  for (const auto& item : node.items) deepest = std::max(deepest, depthOf(item));
  for (const auto& [key, member] : node.members) deepest = std::max(deepest, depthOf(member));
  bool container = node.kind == json::Node::Kind::array || node.kind == json::Node::Kind::object;
  return deepest + (container ? 1 : 0);
}

std::string written(const json::Node& node) {
  json::Writer writer;
  json::encodeNode(writer, node);
  return writer.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto node = json::parse(fuzz::textOf(data, size));
  if (!node) return 0;
  fuzz::require(depthOf(*node) <= json::kMaxDepth, "accepted nesting stays within the depth limit");
  const std::string once = written(*node);
  fuzz::require(utf8::valid(once) == once, "written JSON is valid UTF-8");
  auto again = json::parse(once);
  fuzz::require(again.has_value(), "written JSON reads back");
  const std::string twice = written(*again);
  auto third = json::parse(twice);
  fuzz::require(third.has_value() && written(*third) == twice, "reading and writing again changes nothing");
  return 0;
}
