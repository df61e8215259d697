#pragma once
// A launched program as the tests see it: the product's Process (process.hpp) with the powers only
// tests ask for, in a library that only the test build links (korva_platform_observed; Linux). The
// product asks for none of it, so neither its seam nor its launch carries it.
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "platform/process.hpp"

namespace korva::platform {

struct ObservedLaunch {
  LaunchSpec launch;
  bool separateErrors = false;  // standard error on a pipe of its own, read through readErrors()
  // What the output pipe holds before the program's writes wait for this side to read: 0 leaves the
  // system's default; any other size is asked of the system, which may round it up (Linux: to a
  // power-of-two number of pages). A size the system refuses fails the launch.
  std::size_t outputCapacity = 0;
  // When the program ends by itself, what it started and left running stays (by default that ends
  // with the program). While the program runs, terminate() and the object's end still take its whole
  // family. For a test that looks at what a program leaves behind.
  bool leaveDescendants = false;
};

// The output pipe as this side sees it: bytes the program has written that are not read yet, and
// what the pipe holds in all (outputCapacity as the system granted it).
struct OutputFill {
  std::size_t unread = 0;
  std::size_t capacity = 0;
};

inline constexpr std::string_view kNoErrorPipe = "process has no error pipe";
inline constexpr std::string_view kOutputClosed = "process output is closed";

// readErrors() is used by one thread (the error copier); outputFill() and closeOutput() may be called
// from any thread, at the same time as the others. containChild() refuses it: nothing here is the
// product's participant.
class ObservedProcess : public Process {
 public:
  // readOutput(), after closeOutput(), returns 0 at once, a call blocked in it included.

  // Standard error, when launched with `separateErrors`, as readOutput() reads the output; fails
  // with kNoErrorPipe without.
  virtual Result<std::size_t> readErrors(std::span<char> buffer) = 0;
  // Stops reading the output for good and closes this side's end of its pipe, so the program's next
  // write to it fails with a broken pipe (what it held unread is dropped). A readOutput() blocked in
  // another thread is woken and returns 0; this returns once the end is closed. Later calls do
  // nothing.
  virtual void closeOutput() = 0;
  // How full the output pipe is; fails with kOutputClosed after closeOutput().
  virtual Result<OutputFill> outputFill() = 0;
};

// Starts the program as launch() does, with the options above. On failure nothing is left running.
Result<std::unique_ptr<ObservedProcess>> launchObserved(const ObservedLaunch& spec);

}  // namespace korva::platform
