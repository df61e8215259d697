#pragma once
// What must hold for any record the JSON reader fills: what the writer makes of it reads back, and
// from then on reading and writing change nothing. (The first write may differ from the input, and
// the second from the first: invalid UTF-8 is written as the escape \ufffd, which reads back as the
// character U+FFFD, which is written as itself.) Records with an equality also read back equal.
#include <optional>
#include <string>
#include <string_view>

#include "json/decode.hpp"
#include "json/encode.hpp"
#include "require.hpp"

namespace korva::fuzz {

template <class Record>
std::optional<Record> decodeAndRoundTrip(std::string_view text) {
  auto record = json::decode<Record>(text);
  if (!record) return std::nullopt;
  auto again = json::decode<Record>(json::encode(*record));
  require(again.has_value(), "a written record reads back");
  const std::string written = json::encode(*again);
  auto third = json::decode<Record>(written);
  require(third.has_value() && json::encode(*third) == written, "reading and writing again changes nothing");
  if constexpr (std::equality_comparable<Record>) require(*third == *again, "a written record reads back equal");
  return std::optional<Record>(std::move(*record));
}

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace korva::fuzz
