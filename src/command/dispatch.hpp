#pragma once
// The entry point's dispatch: the first argument names the command, the rest go to its function, and
// the command's error becomes one line on standard error and exit status 1.
#include <functional>
#include <ostream>
#include <span>
#include <string>

#include "core/context.hpp"
#include "core/error.hpp"
#include "platform/signals.hpp"

namespace korva::command {

inline constexpr std::string_view kUsageLine = "usage: korvavesk pair|run|status [flags]";
inline constexpr std::string_view kUnknownCommand = "use pair, run or status";
inline constexpr std::string_view kErrorPrefix = "Korva Vesk:";

struct Commands {
  std::function<Status(std::span<const std::string>)> pair;
  std::function<Status(std::span<const std::string>)> status;
  std::function<Status(const Context&, std::span<const std::string>)> run;
};

// `arguments` excludes the program's own name. Returns the exit status.
int dispatch(std::span<const std::string> arguments, const Commands& commands,
             const std::function<Result<std::unique_ptr<platform::SignalCapture>>()>& captureSignals,
             std::ostream& errors);

}  // namespace korva::command
