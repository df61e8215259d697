#pragma once
#include "platform/platform.hpp"

namespace korva::pairing {

// Whether `directory` is a real directory (a link at its name does not count) that passes the
// private-permission check; callers answer with texts of their own.
bool isPrivateDirectory(const platform::Path& directory);

}  // namespace korva::pairing
