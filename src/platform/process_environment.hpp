#pragma once
// What this program learns about itself from the system. Read in the command front only; everything
// below it takes these as values.
#include <string>
#include <vector>

#include "core/error.hpp"
#include "platform/platform.hpp"

namespace korva::platform {

// The process environment as "NAME=value" entries, in the system's order, UTF-8.
std::vector<std::string> environmentEntries();
// The full path of this program's own executable.
Result<Path> ownExecutable();

}  // namespace korva::platform
