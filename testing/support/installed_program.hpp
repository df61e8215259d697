#pragma once
// Third-party servers the end-to-end tests start (squid, nginx), found where Debian installs them.
#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace korva::testsupport {

// The program's path: the first of PATH's directories, /usr/sbin and /sbin that holds it (servers live
// in sbin, which a user's PATH often lacks). A missing program fails with a text that names it and the
// script that installs it, so a machine without it fails the tests rather than skipping them.
Result<std::filesystem::path> installedProgram(std::string_view name);

// What a server's log says when the free port it was given was taken by someone else before it bound it;
// the start is then tried again on another, up to kStartAttempts times.
inline constexpr std::string_view kPortTaken = "Address already in use";
inline constexpr int kStartAttempts = 5;

}  // namespace korva::testsupport
