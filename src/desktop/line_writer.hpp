#pragma once
// Where status lines go. A line is written and flushed whole, or the failure comes back: a front end
// that closed its end of standard output must end desktop mode, not leave it writing into nothing.
#include <functional>
#include <ostream>
#include <string_view>

#include "core/error.hpp"

namespace korva::desktop {

using LineWriter = std::function<Status(std::string_view line)>;

// Writes `line` to `stream` and flushes it; a failure reads as the platform's own write error, such as
// "write /dev/stdout: broken pipe".
Status writeLine(std::ostream& stream, std::string_view line);
LineWriter streamWriter(std::ostream& stream);

}  // namespace korva::desktop
