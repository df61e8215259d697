/*
 * Searches PATH's directories in order, then the two sbin ones, and returns the first regular file
 * of that name.
 */
#include "support/installed_program.hpp"

#include <cstdlib>
#include <string>
#include <vector>

namespace korva::testsupport {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotInstalled = " is not installed (scripts/install-deps installs it)";

}  // namespace

Result<fs::path> installedProgram(std::string_view name) {
  std::vector<fs::path> directories;
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string_view rest = path;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      // An empty entry is passed over: /usr/bin::/bin gives /usr/bin and /bin. With no colon left,
      // substr() takes the rest whole.
      if (colon != 0) directories.emplace_back(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
  }
  directories.emplace_back("/usr/sbin");
  directories.emplace_back("/sbin");
  for (const fs::path& directory : directories) {
    std::error_code ec;
    const fs::path candidate = directory / name;
    // With ec given, a directory that does not exist counts as a miss instead of throwing.
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return fail(std::string(name) + std::string(kNotInstalled));
}

}  // namespace korva::testsupport
