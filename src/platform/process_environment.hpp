#pragma once
// What this program learns about itself from the system. Read in the command front only; everything
// below it takes these as values.
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "platform/platform.hpp"

namespace korva::platform {

// The process environment as "NAME=value" entries, in the system's order, UTF-8.
std::vector<std::string> environmentEntries();
// The full path of this program's own executable.
Result<Path> ownExecutable();
// The memory of this process that sits in RAM now (its resident set, its working set on Windows), in
// bytes; 0 when the system does not say.
std::uint64_t residentMemoryBytes();

}  // namespace korva::platform
