#pragma once
// Launching a program and keeping it on a leash. posix/ and windows/ each fill this in; no platform
// type appears here.
//
// Contracts shared by both platforms:
// - The program gets exactly `environment` (no inherited entries), `workingDirectory` as its working
//   directory, no window, standard input from the null device (or, with `inputPipe`, from a pipe that
//   this side writes through writeInput()), and standard output and standard error joined on one pipe
//   that this side reads through readOutput(). Nothing else of this program leaks into it: no other
//   descriptor or handle, no blocked signal, no ignored signal.
// - A file the system will not execute fails launch() itself; it is never retried through a shell.
// - readOutput() is used by one thread (the output copier); writeInput() and closeInput() by one
//   thread at a time; running(), wait(), terminate() and id() may be called from any thread, at the
//   same time as the others.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"

namespace korva::platform {

struct LaunchSpec {
  std::filesystem::path executable;     // absolute, or relative to this program's working directory
  std::vector<std::string> arguments;   // after the executable's own name, UTF-8
  std::filesystem::path workingDirectory;  // empty: this program's own
  std::vector<std::string> environment; // "NAME=value" entries, in order: the program's whole environment
  bool inputPipe = false;               // standard input from writeInput() instead of the null device
};

inline constexpr std::string_view kNoInputPipe = "process has no input pipe";

inline constexpr std::string_view kWaitStopped = "stopped waiting for the process";

// Destroying a Process ends the program (as terminate() does) if it is still running, and waits
// for that, so nothing launched outlives the object that stands for it.
class Process {
 public:
  virtual ~Process() = default;

  // The system's id of the process.
  virtual std::int64_t id() const = 0;
  // Blocks for the next output; 0 means every writer of the pipe has closed it (the end of output,
  // which can come before or after the end of the process).
  virtual Result<std::size_t> readOutput(std::span<char> buffer) = 0;
  // Writes all of `data` to the program's standard input (launched with `inputPipe`); fails with
  // kNoInputPipe without one or after closeInput(), and with the system's broken-pipe error once the
  // program has closed its end. Never raises a signal in this program.
  virtual Status writeInput(std::string_view data) = 0;
  // Closes this side of the input pipe, so the program reads the end of its input; later calls do
  // nothing.
  virtual void closeInput() = 0;
  // Whether the process is still running; never blocks.
  virtual bool running() = 0;
  // Waits for the process to end and returns its exit status (128 + the signal number when a POSIX
  // signal ended it); fails with kWaitStopped when the context ends first (the process runs on).
  virtual Result<int> wait(const Context& context) = 0;
  // Forces the process, and on POSIX every process of its group, to end at once. Ending an already
  // ended process is no failure.
  virtual Status terminate() = 0;
};

// Starts the program. On failure nothing is left running.
Result<std::unique_ptr<Process>> launch(const LaunchSpec& spec);

inline constexpr std::string_view kCannotContain = "cannot contain participant process";
inline constexpr std::string_view kCannotOwn = "cannot own participant process";

// Closing it ends every process still tied to the leash. Move-only; closing twice does nothing.
class Containment {
 public:
  Containment() = default;
  explicit Containment(std::function<void()> close) : close_(std::move(close)) {}
  Containment(Containment&& other) noexcept : close_(std::exchange(other.close_, nullptr)) {}
  Containment& operator=(Containment&& other) noexcept {
    if (this != &other) {
      close();
      close_ = std::exchange(other.close_, nullptr);
    }
    return *this;
  }
  Containment(const Containment&) = delete;
  Containment& operator=(const Containment&) = delete;
  ~Containment() { close(); }

  void close() {
    if (auto close = std::exchange(close_, nullptr)) close();
  }

 private:
  std::function<void()> close_;
};

// Ties a launched process (and whatever it starts) to this program's life: it ends when the
// returned Containment is closed or when this program ends in any way, a kill included. Windows: a
// job object with kill-on-job-close, which the process joins at launch while still suspended, so not
// even its first child escapes. Linux: the leash is tied at launch (it has to be in place
// between fork and exec) and this hands out its closer: the program runs under a small keeper
// process, a subreaper that notices this program's end however it comes and then kills the program's
// group and every descendant handed to it; the program leads its own group and dies with the keeper.
Result<Containment> containChild(Process& process);

}  // namespace korva::platform
