#pragma once
// Errors of the system in the form every caller expects: "<operation> <path>: <reason>", with the
// reason in lower case as the C library words it, and kind notFound for a missing object.
#include <string_view>

#include "core/error.hpp"
#include "platform/platform.hpp"

namespace korva::platform {

Error systemError(std::string_view operation, const Path& path, int number);
// For operations on no path, such as "signalfd: too many open files".
Error systemError(std::string_view operation, int number);
// For operations on two paths, such as "rename /a /b: file exists".
Error systemError(std::string_view operation, const Path& from, const Path& to, int number);

}  // namespace korva::platform
