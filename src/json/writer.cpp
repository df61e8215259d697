/*
 * Builds JSON text in one string as the calls arrive, with commas, colons and line breaks worked
 * out from two pieces of state: a stack of open containers and a flag set by a key. Whatever is
 * written passes through beforeValue_ first, which settles the separator. Calls must nest
 * properly, with a key before each value of an object, because the order is not checked.
 */
#include "json/writer.hpp"

#include "json/utf8.hpp"

namespace korva::json {

void appendQuoted(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      text.remove_prefix(1);
      continue;
    }
    utf8::Decoded d = utf8::decode(text);
    // Size 1 marks an invalid byte; a genuine U+FFFD takes 3 and is copied unchanged below.
    if (d.rune == utf8::kReplacement && d.size == 1) {
      out += "\\ufffd";
    } else if (d.rune == 0x2028 || d.rune == 0x2029) {
      out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(text.substr(0, d.size));
    }
    text.remove_prefix(d.size);
  }
  out.push_back('"');
}

void Writer::newline_() {
  out_.push_back('\n');
  for (std::size_t i = 0; i < empty_.size(); ++i) out_ += indent_;
}

// For {"a":1,"b":2} the first key finds the object empty and writes no comma, its value only
// clears afterKey_, and the second key writes the comma. A value at the top level gets no
// separator.
void Writer::beforeValue_() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (empty_.empty()) return;
  if (!empty_.back()) out_.push_back(',');
  empty_.back() = false;
  if (!indent_.empty()) newline_();
}

void Writer::open_(char bracket) {
  beforeValue_();
  out_.push_back(bracket);
  // Pushed after beforeValue_, so that the comma is decided by the parent container.
  empty_.push_back(true);
}

// Needs a matching open_, as it reads the top of the stack. Popping before newline_ puts the
// bracket at the parent's depth; an empty container stays on one line.
void Writer::close_(char bracket) {
  bool wasEmpty = empty_.back();
  empty_.pop_back();
  if (!wasEmpty && !indent_.empty()) newline_();
  out_.push_back(bracket);
}

void Writer::key(std::string_view name) {
  beforeValue_();
  appendQuoted(out_, name);
  out_ += indent_.empty() ? ":" : ": ";
  afterKey_ = true;
}

void Writer::string(std::string_view text) {
  beforeValue_();
  appendQuoted(out_, text);
}

void Writer::number(std::int64_t value) {
  beforeValue_();
  out_ += std::to_string(value);
}

void Writer::number(std::uint64_t value) {
  beforeValue_();
  out_ += std::to_string(value);
}

void Writer::boolean(bool value) {
  beforeValue_();
  out_ += value ? "true" : "false";
}

void Writer::null() {
  beforeValue_();
  out_ += "null";
}

}  // namespace korva::json

namespace korva::json {

// Copied without quoting or checking, so the text must already be a valid JSON number.
void Writer::literal(std::string_view number) {
  beforeValue_();
  out_ += number;
}

}  // namespace korva::json
