// The tests' launch: the program under its keeper (launch.hpp) as the product's launch has it, with
// an error pipe of its own, a chosen output capacity, the output's fill, and a close of this side's
// output while another thread reads it.
#include "platform/observed_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/posix/launch.hpp"
#include "platform/posix/system_error.hpp"
#include "platform/posix/wake.hpp"

namespace korva::platform {
namespace {

// This side's end of the output pipe, which one thread reads while any other may close it. A close
// from another thread cannot wake a read() blocked on the same descriptor (on Linux the read neither
// returns nor lets the writer see a broken pipe), so this end does not block and an empty pipe is
// waited for beside a wake that the closer raises; the closer then waits until the reader has left,
// and closes.
class OutputPipe {
 public:
  OutputPipe(Descriptor reading, Wake wake, Path executable)
      : reading_(std::move(reading)), wake_(std::move(wake)), executable_(std::move(executable)) {}
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;

  // Blocks for the next bytes; 0 at the end of the output or once closed.
  Result<std::size_t> read(std::span<char> buffer) {
    {
      const std::lock_guard lock(mutex_);
      if (closed_) return std::size_t{0};
      inRead_ = true;
    }
    // The descriptor stays open until inRead_ is cleared: close() waits for that. Bytes already
    // waiting cost one read; only an empty pipe waits, where close() wakes it.
    Result<std::size_t> result = std::size_t{0};
    for (;;) {
      const ssize_t count = ::read(reading_.get(), buffer.data(), buffer.size());
      if (count >= 0) {
        result = static_cast<std::size_t>(count);
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN) {
        result = fail(systemError("read output of", executable_, errno));
        break;
      }
      auto awaited = wake_.await(reading_.get(), POLLIN, Context::background());
      if (!awaited) {
        result = fail(systemError("read output of", executable_, awaited.error()));
        break;
      }
      if (awaited->raised) break;
    }
    const std::lock_guard lock(mutex_);
    inRead_ = false;
    left_.notify_all();
    if (closed_) return std::size_t{0};
    return result;
  }

  // Returns once the pipe's end is closed, a reader woken and gone.
  void close() {
    std::unique_lock lock(mutex_);
    if (closed_) return;
    closed_ = true;
    wake_.raise();
    left_.wait(lock, [this] { return !inRead_; });
    reading_.reset();
  }

  Result<OutputFill> fill() {
    const std::lock_guard lock(mutex_);
    if (closed_) return fail(kOutputClosed);
    int unread = 0;
    if (::ioctl(reading_.get(), FIONREAD, &unread) != 0) return fail(systemError("FIONREAD", errno));
    const int capacity = ::fcntl(reading_.get(), F_GETPIPE_SZ);
    if (capacity < 0) return fail(systemError("F_GETPIPE_SZ", errno));
    return OutputFill{.unread = static_cast<std::size_t>(unread), .capacity = static_cast<std::size_t>(capacity)};
  }

 private:
  Descriptor reading_;
  Wake wake_;  // raised once close() has begun
  Path executable_;
  std::mutex mutex_;
  std::condition_variable left_;
  bool inRead_ = false;  // a reader is in poll() or read() on reading_
  bool closed_ = false;
};

class PosixObservedProcess final : public KeptProcess<ObservedProcess, OutputPipe> {
 public:
  PosixObservedProcess(Started started, Wake wake, const Path& executable)
      : KeptProcess(std::move(started.program), std::move(started.output), std::move(wake), executable),
        errors_(std::move(started.errors), "read errors of", executable) {}

  Result<std::size_t> readErrors(std::span<char> buffer) override {
    if (!errors_) return fail(kNoErrorPipe);
    return errors_.read(buffer);
  }

  void closeOutput() override { output_.close(); }
  Result<OutputFill> outputFill() override { return output_.fill(); }

 private:
  PipeReader errors_;  // empty without a separate error pipe
};

}  // namespace

Result<std::unique_ptr<ObservedProcess>> launchObserved(const ObservedLaunch& spec) {
  // Made first, so that its failure leaves nothing running.
  auto wake = Wake::open();
  if (!wake) return fail(wake.error());
  auto started = startProgram(spec.launch, {.separateErrors = spec.separateErrors,
                                            .outputCapacity = spec.outputCapacity,
                                            .leaveDescendants = spec.leaveDescendants});
  if (!started) return fail(started.error());
  // Only this side's end: the program's writes still wait when the pipe is full. Dropping `started`
  // on failure ends the program.
  const int flags = ::fcntl(started->output.get(), F_GETFL);
  if (flags < 0 || ::fcntl(started->output.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    return fail(systemError("fcntl O_NONBLOCK", errno));
  }
  const Path executable = started->program->executable();
  return std::make_unique<PosixObservedProcess>(std::move(*started), std::move(*wake), executable);
}

}  // namespace korva::platform
