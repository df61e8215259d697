/*
 * Makes a uniquely named temporary directory in the constructor and removes it with its content in
 * the destructor.
 */
#include "platform/windows/scratch.hpp"

#include <atomic>
#include <chrono>

#include "platform/platform.hpp"

namespace korva::test {

WindowsScratch::WindowsScratch() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter separates objects made within one clock tick, such as -0 and -1 after the same
  // stamp.
  path_ = std::filesystem::temp_directory_path() /
          ("korva-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

WindowsScratch::~WindowsScratch() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path WindowsScratch::operator/(std::string_view name) const { return path_ / platform::utf8Path(name); }

std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace korva::test
