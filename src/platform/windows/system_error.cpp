/*
 * Builds Error values from Win32 codes: each systemError overload joins the operation and its
 * paths to the text from reason, then passes the same code to withKind, which picks the kind. The
 * code comes in as an argument, so later API calls here cannot change it.
 */
#include "platform/windows/system_error.hpp"

#include <windows.h>

#include <cwctype>
#include <string>

#include "platform/windows/text.hpp"

namespace korva::platform {
namespace {

std::string reason(DWORD code) {
  wchar_t* buffer = nullptr;
  // The system allocates the text and stores its pointer in buffer, hence the cast of its address
  // and the LocalFree. Inserts stay unexpanded because no arguments are passed for them.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // English first, so the texts read the same on every machine; the user's language otherwise.
  DWORD length = ::FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                  reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0) {
    length = ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  }
  if (length == 0) return "windows error " + std::to_string(code);
  // Copied before the buffer is freed; "Access is denied.\r\n" ends up as "access is denied".
  std::wstring text(buffer, length);
  ::LocalFree(buffer);
  while (!text.empty() && (std::iswspace(text.back()) || text.back() == L'.')) text.pop_back();
  if (!text.empty()) text[0] = static_cast<wchar_t>(std::towlower(text[0]));
  return utf8Text(text);
}

Error withKind(std::string text, DWORD code) {
  // The kind follows the code, not the wording, which may vary with the language.
  const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  return Error(std::move(text), missing ? Error::Kind::notFound : Error::Kind::platform);
}

}  // namespace

Error systemError(std::string_view operation, const Path& path, std::uint32_t code) {
  return withKind(std::string(operation) + " " + displayPath(path) + ": " + reason(code), code);
}

Error systemError(std::string_view operation, std::uint32_t code) {
  return withKind(std::string(operation) + ": " + reason(code), code);
}

Error systemError(std::string_view operation, const Path& from, const Path& to, std::uint32_t code) {
  return withKind(std::string(operation) + " " + displayPath(from) + " " + displayPath(to) + ": " + reason(code),
                  code);
}

}  // namespace korva::platform
