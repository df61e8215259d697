/*
 * Walks UTF-8 text rune by rune and builds new text from it. The functions that rewrite a whole
 * text share one loop: decode the front of the view, append some form of it, then drop the bytes
 * it took, so the loop ends because decode consumes at least one byte. They tell an invalid byte
 * from a genuine U+FFFD by size, since the former takes 1 byte and the latter 3.
 */
#include "json/utf8.hpp"

namespace korva::utf8 {
namespace {

// `digits` fixes the width and keeps leading zeros: 0x1b in 2 digits is shifted by 4, then by 0,
// and gives "1b".
void appendHexEscape(std::string& out, char kind, unsigned value, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('\\');
  out.push_back(kind);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(hex[(value >> shift) & 0xF]);
}

}  // namespace

Decoded decode(std::string_view text) noexcept {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  const unsigned char first = byte(0);
  if (first < 0x80) return {first, 1};
  // C0 and C1 could only start overlong forms of ASCII, so two-byte sequences begin at C2.
  if (first >= 0xC2 && first <= 0xDF && continuation(1)) {
    return {static_cast<char32_t>((first & 0x1F) << 6 | (byte(1) & 0x3F)), 2};
  }
  if (first >= 0xE0 && first <= 0xEF && continuation(1) && continuation(2)) {
    char32_t rune = (first & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    // E0 80 80 has the right shape but yields 0, and ED A0 80 yields the surrogate U+D800; both
    // fall through to the one-byte replacement.
    if (rune >= 0x800 && (rune < 0xD800 || rune > 0xDFFF)) return {rune, 3};
  }
  if (first >= 0xF0 && first <= 0xF4 && continuation(1) && continuation(2) && continuation(3)) {
    char32_t rune = (first & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    if (rune >= 0x10000 && rune <= 0x10FFFF) return {rune, 4};
  }
  return {kReplacement, 1};
}

// Picks the shortest form by range: U+20AC is below 0x10000 and becomes E2 82 AC. The rune itself
// is not checked, so callers must pass a scalar value.
void append(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out.push_back(static_cast<char>(rune));
  } else if (rune < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (rune >> 6)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else if (rune < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (rune >> 12)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (rune >> 18)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((rune >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (rune & 0x3F)));
  }
}

std::string valid(std::string_view text) {
  std::string out;
  // Only a first guess: an invalid byte grows to three, so the result can be longer than the
  // input.
  out.reserve(text.size());
  while (!text.empty()) {
    Decoded d = decode(text);
    if (d.rune == kReplacement && d.size == 1) {
      append(out, kReplacement);
    } else {
      out.append(text.substr(0, d.size));
    }
    text.remove_prefix(d.size);
  }
  return out;
}

void appendEscaped(std::string& out, std::string_view text, std::string_view backslashed) {
  while (!text.empty()) {
    const Decoded d = decode(text);
    const char32_t r = d.rune;
    if (r == kReplacement && d.size == 1) {
      appendHexEscape(out, 'x', static_cast<unsigned char>(text.front()), 2);
    } else if (r < 0x80 && backslashed.find(static_cast<char>(r)) != std::string_view::npos) {
      // Tested before the printable range, which would otherwise copy a listed quote or backslash
      // bare.
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
    } else if (r >= 0x20 && r < 0x7F) {
      out.push_back(static_cast<char>(r));
    } else if (r >= '\a' && r <= '\r') {
      static constexpr std::string_view names = "abtnvfr";  // \a=7 ... \r=13
      out.push_back('\\');
      out.push_back(names[r - '\a']);
    } else if (r < 0x20 || r == 0x7F) {
      appendHexEscape(out, 'x', r, 2);
    } else if ((r >= 0x80 && r < 0xA0) || r == 0xAD || r == 0x2028 || r == 0x2029 || r == 0xFEFF) {
      appendHexEscape(out, 'u', r, 4);
    } else {
      out.append(text.substr(0, d.size));
    }
    text.remove_prefix(d.size);
  }
}

}  // namespace korva::utf8
