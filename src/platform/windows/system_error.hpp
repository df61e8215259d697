#pragma once
// Errors of the system in the form every caller expects: "<operation> <path>: <reason>", the reason
// as the system words it in English, in lower case and without its full stop, and kind notFound for
// a missing file or directory.
#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "platform/platform.hpp"

namespace korva::platform {

// `code` is a Win32 error code (GetLastError()).
Error systemError(std::string_view operation, const Path& path, std::uint32_t code);
Error systemError(std::string_view operation, std::uint32_t code);
Error systemError(std::string_view operation, const Path& from, const Path& to, std::uint32_t code);

}  // namespace korva::platform
