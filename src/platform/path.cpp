#include <cctype>
#include <system_error>

#include "platform/platform.hpp"

namespace korva::platform {

Path utf8Path(std::string_view text) { return Path(std::u8string(text.begin(), text.end())); }

Result<Path> absoluteClean(const Path& path) {
  std::error_code error;
  // An empty path means the working directory itself; the library refuses it outright.
  const Path absolute = std::filesystem::absolute(path.empty() ? Path(".") : path, error);
  if (error) {
    std::string reason = error.message();
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    const bool missing = error == std::errc::no_such_file_or_directory;
    return fail(Error("getwd: " + reason, missing ? Error::Kind::notFound : Error::Kind::platform));
  }
  Path clean = absolute.lexically_normal();
  // lexically_normal keeps a trailing separator ("/a/b/"), which names the same directory as "/a/b".
  if (!clean.has_filename() && clean != clean.root_path()) clean = clean.parent_path();
  return clean;
}

}  // namespace korva::platform
