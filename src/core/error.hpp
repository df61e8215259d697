#pragma once
// Error values. Every operation that can fail for an expected reason returns Result<T> or Status;
// exceptions are kept for programming faults only.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace korva {

class Error {
 public:
  enum class Kind {
    fixed,     // one of the program's own fixed texts
    platform,  // an error of the operating system, passed on unchanged
    notFound,  // the platform's "no such file or directory"
  };

  explicit Error(std::string text, Kind kind = Kind::fixed) : text_(std::move(text)), kind_(kind) {}

  const std::string& text() const noexcept { return text_; }
  Kind kind() const noexcept { return kind_; }
  bool notFound() const noexcept { return kind_ == Kind::notFound; }

  friend bool operator==(const Error& error, std::string_view text) noexcept { return error.text_ == text; }

 private:
  std::string text_;
  Kind kind_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// A failed Result or Status carrying one of the program's fixed texts.
inline std::unexpected<Error> fail(std::string_view text) { return std::unexpected(Error(std::string(text))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace korva
