#pragma once
#include <string>

#include "platform/platform.hpp"

namespace korva::participant {

// A path as the UTF-8 text the participant receives in its configuration, arguments and environment
// (unchanged bytes on POSIX; never the Windows ANSI code page).
inline std::string pathText(const platform::Path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace korva::participant
