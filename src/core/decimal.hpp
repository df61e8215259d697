#pragma once
// A head number as the participant sends it: decimal digits only, the whole text, within 64 bits.
// from_chars takes no sign, no prefix and no space, and reports an overflow; leading zeros pass.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korva {

inline std::optional<std::uint64_t> wholeDecimal(std::string_view text) {
  std::uint64_t number = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return number;
}

}  // namespace korva
