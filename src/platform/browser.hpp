#pragma once
// Showing a web page to the user in their own browser.
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace korva::platform {

inline constexpr std::string_view kNoBrowser = "no browser to open the page in";

// Hands `url` to the desktop's opener (POSIX: xdg-open, looked up in the PATH of `environment`, run
// with that environment in a session of its own and never waited for; Windows: the shell), so the
// browser outlives this program. Fails with kNoBrowser when there is no opener.
Status openInBrowser(std::string_view url, const std::vector<std::string>& environment);

}  // namespace korva::platform
