#pragma once
// What every program launched on this platform shares, whichever seam hands it out: the keeper that
// holds the leash (keeper.hpp), the input socket, and the wait for the end. launch() (process.hpp)
// wraps it for the product; launchObserved() (observed_process.hpp) for the tests, with the options
// only they ask for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/context.hpp"
#include "core/error.hpp"
#include "platform/platform.hpp"
#include "platform/posix/descriptor.hpp"
#include "platform/process.hpp"

namespace korva::platform {

// Beyond the LaunchSpec: what the tests' layer may ask of a launch (see observed_process.hpp).
struct LaunchOptions {
  bool separateErrors = false;
  std::size_t outputCapacity = 0;  // 0: the system's default
  bool leaveDescendants = false;
};

class Keeper;

// A program running under its keeper. Destroying it ends the program and everything it started,
// and waits for that.
class LaunchedProgram {
 public:
  LaunchedProgram(std::int64_t id, Descriptor input, std::shared_ptr<Keeper> keeper, Path executable);
  LaunchedProgram(const LaunchedProgram&) = delete;
  LaunchedProgram& operator=(const LaunchedProgram&) = delete;
  ~LaunchedProgram();

  std::int64_t id() const noexcept { return id_; }
  const Path& executable() const noexcept { return executable_; }
  // The Process contract's writeInput(), closeInput(), running(), wait() and terminate().
  Status writeInput(std::string_view data);
  void closeInput() noexcept { input_.reset(); }
  bool running();
  Result<int> wait(const Context& context);
  void terminate() const noexcept;
  // Ends the program, its group and everything it started, and reaps the keeper; for a Containment.
  std::function<void()> closer() const;

 private:
  std::int64_t id_;
  Descriptor input_;  // empty without an input socket or once closed
  std::shared_ptr<Keeper> keeper_;
  Path executable_;
};

// A launch's result: the program and this side's ends of its output (and, with `separateErrors`,
// its error) pipe, both blocking.
struct Started {
  std::unique_ptr<LaunchedProgram> program;
  Descriptor output;
  Descriptor errors;  // empty without a separate error pipe
};

// On failure nothing is left running.
Result<Started> startProgram(const LaunchSpec& spec, const LaunchOptions& options);

}  // namespace korva::platform
