#pragma once
// Showing a web page to the user in their own browser.
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/platform.hpp"

namespace korva::platform {

inline constexpr std::string_view kNoBrowser = "no browser to open the page in";

// Hands `url` to the desktop's opener (POSIX: xdg-open, looked up in the PATH of `environment`, run
// with that environment in a session of its own, with the default signal mask and dispositions, and
// never waited for; Windows: the shell), so the browser outlives this program. Fails with kNoBrowser
// when there is no opener. Every local user can read the opener's command line: `url` must hold no
// secret.
Status openInBrowser(std::string_view url, const std::vector<std::string>& environment);

// Where this user's short-lived private files go, as `environment` names it (POSIX: $XDG_RUNTIME_DIR,
// else $TMPDIR, else /tmp, the first that is an absolute path; Windows: %TEMP%, else %TMP%, else the
// system's temporary folder for the user).
Path runtimeDirectory(const std::vector<std::string>& environment);

}  // namespace korva::platform
