#pragma once
// The desktop protocol's reader: command lines from the front end to the loop's queue.
#include <functional>
#include <optional>
#include <string>

#include "core/context.hpp"
#include "desktop/command_queue.hpp"
#include "desktop/interruptible_request.hpp"
#include "platform/standard_streams.hpp"

namespace korva::desktop {

// Splits input into lines: a line feed ends a line and a carriage return right before it is
// dropped; the last line may end with the input. A line longer than kMaxCommandLine ends the
// input, as does a read error.
class LineReader {
 public:
  explicit LineReader(platform::InputStream& input) : input_(input) {}
  // The next line, or none at the end of input (or when `context` ended).
  std::optional<std::string> next(const Context& context);

 private:
  platform::InputStream& input_;
  enum class State { reading, inputEnded, over };
  std::string pending_;
  State state_ = State::reading;
};

// Reads command lines until the end of input, a "quit", or the end of `context`. A valid "stop" or
// "quit" interrupts the request in flight before it is queued, so the loop is not left waiting on the
// wallet service. The end of input counts as "quit". Runs as its own thread beside the loop.
void readDesktopCommands(const Context& context, platform::InputStream& input, CommandQueue& queue,
                         InterruptibleRequest& request, const std::function<void()>& cancel);

}  // namespace korva::desktop
