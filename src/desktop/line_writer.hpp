#pragma once
// Where status lines go. A line is written whole, or the failure comes back: a front end that closed
// its end of standard output, or stopped reading it, must end desktop mode, not leave it writing into
// nothing or waiting for good.
#include <functional>
#include <ostream>
#include <string_view>

#include "core/context.hpp"
#include "core/error.hpp"
#include "platform/standard_streams.hpp"

namespace korva::desktop {

// Writes one line under `context`: a write still waiting when the context is cancelled gives up
// (platform::kOutputAbandoned), one still waiting at its deadline fails (platform::kOutputStalled).
using LineWriter = std::function<Status(const Context& context, std::string_view line)>;

// Writes `line` to `stream` and flushes it; a failure reads as the platform's own write error, such as
// "write /dev/stdout: broken pipe".
Status writeLine(std::ostream& stream, std::string_view line);
// Lines to `output` (standard output), unbuffered.
LineWriter outputWriter(platform::OutputStream& output);

}  // namespace korva::desktop
