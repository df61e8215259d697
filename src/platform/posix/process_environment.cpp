#include "platform/process_environment.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>

#include "platform/posix/system_error.hpp"

namespace korva::platform {

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  for (char** entry = ::environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

Result<Path> ownExecutable() {
  // The kernel's own record of the executable, not argv[0], which the caller chose.
  const Path link = "/proc/self/exe";
  std::string target(PATH_MAX, '\0');
  for (;;) {
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return fail(systemError("readlink", link, errno));
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return Path(target);
    }
    target.resize(target.size() * 2);
  }
}

std::uint64_t residentMemoryBytes() {
  // The second field of statm is the resident set, in pages.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  if (!(statm >> size >> resident)) return 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? resident * static_cast<std::uint64_t>(page) : 0;
}

}  // namespace korva::platform
