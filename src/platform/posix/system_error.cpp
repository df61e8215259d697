/*
 * Turns a system error number into an Error: each overload builds the text before the colon,
 * reason() words the number, and withKind() picks the kind from that same number.
 */
#include "platform/posix/system_error.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace korva::platform {
namespace {

// strerrordesc_np rather than strerror: it is thread-safe and never translated by the locale.
std::string reason(int number) {
  const char* description = ::strerrordesc_np(number);
  // A number the C library has no description for yields null, so 9999 reads "errno 9999".
  std::string text = description ? description : "errno " + std::to_string(number);
  // tolower() is undefined for a negative char, hence the cast.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error withKind(std::string text, int number) {
  // Only ENOENT counts as notFound; ENOTDIR, for one, stays a platform error.
  return Error(std::move(text), number == ENOENT ? Error::Kind::notFound : Error::Kind::platform);
}

}  // namespace

Error systemError(std::string_view operation, const Path& path, int number) {
  return withKind(std::string(operation) + " " + path.string() + ": " + reason(number), number);
}

Error systemError(std::string_view operation, int number) {
  return withKind(std::string(operation) + ": " + reason(number), number);
}

Error systemError(std::string_view operation, const Path& from, const Path& to, int number) {
  return withKind(std::string(operation) + " " + from.string() + " " + to.string() + ": " + reason(number), number);
}

}  // namespace korva::platform
