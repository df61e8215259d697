#pragma once
// A fresh directory for one test under the system's temporary directory, removed with everything in
// it when the object goes away. On POSIX it is created 0700 (mkdtemp), so the companion's privacy
// checks accept it as a companion directory and tests can spoil its mode from a known start.
#include <filesystem>
#include <string_view>

namespace korva::testsupport {

class TemporaryDirectory {
 public:
  TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory();

  const std::filesystem::path& path() const noexcept { return path_; }
  // `name` is UTF-8 on every platform and may hold several levels ("a/b").
  std::filesystem::path operator/(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace korva::testsupport
