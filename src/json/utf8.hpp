#pragma once
// UTF-8 decoding with the usual replacement rule: a byte that does not start a valid, shortest-form
// sequence of a non-surrogate scalar value decodes as U+FFFD and consumes exactly that one byte.
#include <cstddef>
#include <string>
#include <string_view>

namespace korva::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t rune;
  std::size_t size;  // bytes consumed, at least 1
};

// Decodes the rune at the start of `text`, which must not be empty.
Decoded decode(std::string_view text) noexcept;

void append(std::string& out, char32_t rune);

// `text` with every invalid byte replaced by U+FFFD.
std::string valid(std::string_view text);

// Appends `text` with nothing a terminal or a line-reading log would act on: \n, \r, \t and the
// other named C escapes, \xNN for the remaining C0 controls, DEL and every invalid byte, \uNNNN for
// C1 controls and invisible format characters (soft hyphen, line and paragraph separators, byte
// order mark); each character of `backslashed` gets a backslash before it.
void appendEscaped(std::string& out, std::string_view text, std::string_view backslashed);

}  // namespace korva::utf8
