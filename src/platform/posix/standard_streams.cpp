#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/system_error.hpp"

namespace korva::platform {
namespace {

// A waiting read polls standard input together with an eventfd that the context's cancellation
// signals, so neither a blocked read nor a thread left behind outlives the reader's context.
class PosixStandardInput final : public InputStream {
 public:
  explicit PosixStandardInput(int wake) : wake_(wake) {}
  ~PosixStandardInput() override { ::close(wake_); }

  Result<std::size_t> read(const Context& context, std::span<char> buffer) override {
    auto registration = context.onCancel([this] {
      const std::uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
    });
    for (;;) {
      if (context.done()) return fail(kInputAbandoned);
      int timeout = -1;
      if (auto left = context.remaining()) {
        timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*left).count());
      }
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_, POLLIN, 0}};
      int ready = ::poll(fds, 2, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return fail(systemError("read /dev/stdin", errno));
      }
      if (fds[1].revents != 0) {
        std::uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
        continue;
      }
      if (fds[0].revents == 0) continue;
      if ((fds[0].revents & POLLNVAL) != 0) return fail(systemError("read /dev/stdin", EBADF));
      ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return fail(systemError("read /dev/stdin", errno));
      }
      return static_cast<std::size_t>(got);
    }
  }

 private:
  int wake_;
};

// A write waits for room together with an eventfd that the context's cancellation signals, and for
// no longer than the context's deadline. Once poll says there is room, a write of up to PIPE_BUF
// bytes to a pipe does not block; longer data goes in pieces of that size. Standard output keeps its
// blocking mode: the open file may be shared with other programs (a terminal, a shell's pipe).
static_assert(kWholeWrite <= PIPE_BUF);

class PosixStandardOutput final : public OutputStream {
 public:
  explicit PosixStandardOutput(int wake) : wake_(wake) {}
  ~PosixStandardOutput() override { ::close(wake_); }

  Status write(const Context& context, std::string_view data) override {
    auto registration = context.onCancel([this] {
      const std::uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
    });
    while (!data.empty()) {
      // An ended context still lets out what there is room for at once; it only stops the waiting.
      const bool ended = context.done();
      int timeout = ended ? 0 : -1;
      if (auto left = context.remaining(); left && !ended) {
        timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*left).count());
      }
      pollfd fds[2] = {{STDOUT_FILENO, POLLOUT, 0}, {wake_, POLLIN, 0}};
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return fail(systemError("write /dev/stdout", errno));
      }
      if (fds[1].revents != 0) {
        std::uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
      }
      if (fds[0].revents == 0) {
        if (context.cancelled()) return fail(kOutputAbandoned);
        if (context.done()) return fail(kOutputStalled);
        continue;
      }
      if ((fds[0].revents & POLLNVAL) != 0) return fail(systemError("write /dev/stdout", EBADF));
      // POLLERR or POLLHUP: the write below reports the reader's end as the system names it.
      const ssize_t wrote = ::write(STDOUT_FILENO, data.data(), std::min(data.size(), kWholeWrite));
      if (wrote < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return fail(systemError("write /dev/stdout", errno));
      }
      data.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return {};
  }

 private:
  int wake_;
};

}  // namespace

Result<std::unique_ptr<OutputStream>> standardOutput() {
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return fail(systemError("eventfd", errno));
  return std::make_unique<PosixStandardOutput>(wake);
}

Result<std::unique_ptr<InputStream>> standardInput() {
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return fail(systemError("eventfd", errno));
  return std::make_unique<PosixStandardInput>(wake);
}

void ignoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

// POSIX streams never translate line ends; nothing to change.
void binaryStandardStreams() {}

}  // namespace korva::platform
