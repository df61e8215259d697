#pragma once
// A fresh directory under the system's temporary directory for one test, removed with its content.
#include <filesystem>
#include <string>
#include <string_view>

namespace korva::test {

class WindowsScratch {
 public:
  WindowsScratch();
  ~WindowsScratch();
  WindowsScratch(const WindowsScratch&) = delete;
  WindowsScratch& operator=(const WindowsScratch&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `name` is UTF-8 and may hold several levels ("a/b").
  std::filesystem::path operator/(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// `path` as UTF-8 text.
std::string utf8Of(const std::filesystem::path& path);

}  // namespace korva::test
