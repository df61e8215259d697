#pragma once
// A path as UTF-8 text, for the arguments the Windows tests hand to a launched program.
#include <filesystem>
#include <string>

namespace korva::test {

inline std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace korva::test
