#include "command/dispatch.hpp"

namespace korva::command {

int dispatch(std::span<const std::string> arguments, const Commands& commands,
             const std::function<Result<std::unique_ptr<platform::SignalCapture>>()>& captureSignals,
             std::ostream& errors) {
  if (arguments.empty()) {
    errors << kUsageLine << '\n' << std::flush;
    return 2;
  }
  const std::string& name = arguments.front();
  auto rest = arguments.subspan(1);
  Status result;
  if (name == "pair") {
    result = commands.pair(rest);
  } else if (name == "status") {
    result = commands.status(rest);
  } else if (name == "run") {
    // The capture stays in force until run has returned, so late interrupts during its shutdown are
    // absorbed instead of ending the process early.
    auto signals = captureSignals();
    result = signals ? commands.run((*signals)->context(), rest) : fail(signals.error());
  } else {
    result = fail(kUnknownCommand);
  }
  if (!result) {
    errors << kErrorPrefix << ' ' << result.error().text() << '\n' << std::flush;
    return 1;
  }
  return 0;
}

}  // namespace korva::command
