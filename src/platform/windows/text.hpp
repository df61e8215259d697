#pragma once
// UTF-8 inside the program, UTF-16 at the Windows API: the two conversions, and the forms of a path
// that the API and our messages want.
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace korva::platform {

// Invalid UTF-8 becomes U+FFFD, as the system itself would read it.
std::wstring wideText(std::string_view text);
// An unpaired surrogate becomes U+FFFD.
std::string utf8Text(std::wstring_view text);
// A path as UTF-8 for messages; never throws, unlike path::string() with a non-ANSI name.
std::string displayPath(const Path& path);

}  // namespace korva::platform
