#pragma once
// The program's JSON writer. Strings are escaped so that the output is safe inside HTML and
// JavaScript: <, > and & as \u003c, \u003e, \u0026, U+2028 and U+2029 escaped, invalid UTF-8 written
// as U+FFFD. Compact by default; with an indent unit every member and item goes on its own line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korva::json {

class Writer {
 public:
  Writer() = default;
  explicit Writer(std::string_view indentUnit) : indent_(indentUnit) {}

  void beginObject() { open_('{'); }
  void endObject() { close_('}'); }
  void beginArray() { open_('['); }
  void endArray() { close_(']'); }
  void key(std::string_view name);
  void string(std::string_view text);
  void number(std::int64_t value);
  void number(std::uint64_t value);
  void boolean(bool value);
  void null();
  // A number exactly as it was written in parsed JSON.
  void literal(std::string_view number);

  const std::string& text() const noexcept { return out_; }
  std::string take() noexcept { return std::move(out_); }

 private:
  void beforeValue_();
  void open_(char bracket);
  void close_(char bracket);
  void newline_();

  std::string out_;
  std::string indent_;
  std::vector<bool> empty_;  // per open container: nothing written inside yet
  bool afterKey_ = false;
};

// Appends `text` as a quoted, escaped JSON string.
void appendQuoted(std::string& out, std::string_view text);

}  // namespace korva::json
