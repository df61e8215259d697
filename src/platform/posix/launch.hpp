#pragma once
// What every program launched on this platform shares, whichever seam hands it out: the keeper that
// holds the leash (keeper.hpp), the input socket, and the wait for the end. launch() (process.hpp)
// wraps it for the product; launchObserved() (observed_process.hpp) for the tests, with the options
// only they ask for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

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

// This side's end of a pipe, read with plain blocking reads; `operation` ("read output of") names
// the failure.
class PipeReader {
 public:
  PipeReader(Descriptor reading, std::string_view operation, Path executable)
      : reading_(std::move(reading)), operation_(operation), executable_(std::move(executable)) {}

  explicit operator bool() const noexcept { return static_cast<bool>(reading_); }
  // Blocks for the next bytes; 0 once every writer has closed the pipe.
  Result<std::size_t> read(std::span<char> buffer);

 private:
  Descriptor reading_;
  std::string_view operation_;
  Path executable_;
};

// The Process members that every launch answers alike, over the program and `Output`, this side's
// reader of its output (made in place from the constructor's last arguments).
template <class Interface, class Output>
class KeptProcess : public Interface {
 public:
  template <class... OutputArguments>
  explicit KeptProcess(std::unique_ptr<LaunchedProgram> program, OutputArguments&&... output)
      : output_(std::forward<OutputArguments>(output)...), program_(std::move(program)) {}

  std::int64_t id() const override { return program_->id(); }
  Result<std::size_t> readOutput(std::span<char> buffer) override { return output_.read(buffer); }
  Status writeInput(std::string_view data) override { return program_->writeInput(data); }
  void closeInput() override { program_->closeInput(); }
  bool running() override { return program_->running(); }
  Result<int> wait(const Context& context) override { return program_->wait(context); }
  Status terminate() override {
    program_->terminate();
    return {};
  }

  const LaunchedProgram& program() const noexcept { return *program_; }

 protected:
  Output output_;

 private:
  // Last, so that it goes first: the program has ended before its output pipe closes.
  std::unique_ptr<LaunchedProgram> program_;
};

}  // namespace korva::platform
