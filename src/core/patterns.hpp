#pragma once
// The three shared whole-text patterns. Each matches the entire text: nothing may precede or follow,
// not even a line break.
#include <string_view>

namespace korva::patterns {

// "0x" followed by 64 lower-case hex digits.
bool hash(std::string_view text) noexcept;
// 64 lower-case hex digits, no prefix.
bool key(std::string_view text) noexcept;
// "0x" followed by 40 hex digits of either case.
bool address(std::string_view text) noexcept;

// The value of a hex digit of either case, or -1.
int hexDigitValue(char c) noexcept;
bool lowerHexDigit(char c) noexcept;
bool hexDigit(char c) noexcept;

}  // namespace korva::patterns
