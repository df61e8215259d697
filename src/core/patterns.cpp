/*
 * Checks the form of whole hex texts and converts single digits, without regard to locale.
 */
#include "core/patterns.hpp"

#include <algorithm>

namespace korva::patterns {

int hexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool lowerHexDigit(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool hexDigit(char c) noexcept { return hexDigitValue(c) >= 0; }

bool key(std::string_view text) noexcept {
  return text.size() == 64 && std::ranges::all_of(text, lowerHexDigit);
}

// Exactly 66 characters: the prefix and 64 lower-case digits.
bool hash(std::string_view text) noexcept { return text.starts_with("0x") && key(text.substr(2)); }

// Unlike key and hash, this takes digits of either case, so one address can have several accepted
// spellings.
bool address(std::string_view text) noexcept {
  return text.size() == 42 && text.starts_with("0x") && std::ranges::all_of(text.substr(2), hexDigit);
}

}  // namespace korva::patterns
