#include "support/temporary_directory.hpp"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

namespace korva::testsupport {

#ifdef _WIN32
// Windows has no mkdtemp; a name made unique within this process by a counter and across processes by
// the clock, created with create_directory so that an existing one is never reused.
TemporaryDirectory::TemporaryDirectory() {
  static std::atomic<unsigned> counter{0};
  for (;;) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("korva-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    if (std::filesystem::create_directory(path_)) return;
  }
}
#else
TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korva-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");  // a broken test machine
  path_ = pattern;
}
#endif

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Through u8string: a plain std::string would be read in the Windows ANSI code page.
std::filesystem::path TemporaryDirectory::operator/(std::string_view name) const {
  return path_ / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

}  // namespace korva::testsupport
