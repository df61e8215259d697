#include "platform/standard_streams.hpp"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/system_error.hpp"
#include "platform/posix/wake.hpp"

namespace korva::platform {
namespace {

// A waiting read waits for standard input together with the context's cancellation and deadline, so
// neither a blocked read nor a thread left behind outlives the reader's context.
class PosixStandardInput final : public InputStream {
 public:
  explicit PosixStandardInput(Wake wake) : wake_(std::move(wake)) {}

  Result<std::size_t> read(const Context& context, std::span<char> buffer) override {
    const auto registration = wake_.raiseOnCancel(context);
    for (;;) {
      if (context.done()) return fail(kInputAbandoned);
      auto awaited = wake_.await(STDIN_FILENO, POLLIN, context);
      if (!awaited) return fail(systemError("read /dev/stdin", awaited.error()));
      if (awaited->raised || awaited->events == 0) continue;
      if ((awaited->events & POLLNVAL) != 0) return fail(systemError("read /dev/stdin", EBADF));
      ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return fail(systemError("read /dev/stdin", errno));
      }
      return static_cast<std::size_t>(got);
    }
  }

 private:
  Wake wake_;
};

// A write waits for room together with the context's cancellation, and for no longer than the
// context's deadline. Once poll says there is room, a write of up to PIPE_BUF bytes to a pipe does
// not block; longer data goes in pieces of that size. Standard output keeps its blocking mode: the
// open file may be shared with other programs (a terminal, a shell's pipe).
static_assert(kWholeWrite <= PIPE_BUF);

class PosixStandardOutput final : public OutputStream {
 public:
  explicit PosixStandardOutput(Wake wake) : wake_(std::move(wake)) {}

  Status write(const Context& context, std::string_view data) override {
    const auto registration = wake_.raiseOnCancel(context);
    while (!data.empty()) {
      // An ended context still lets out what there is room for at once; it only stops the waiting.
      auto awaited = wake_.await(STDOUT_FILENO, POLLOUT, context);
      if (!awaited) return fail(systemError("write /dev/stdout", awaited.error()));
      if (awaited->events == 0) {
        if (context.cancelled()) return fail(kOutputAbandoned);
        if (context.done()) return fail(kOutputStalled);
        continue;
      }
      if ((awaited->events & POLLNVAL) != 0) return fail(systemError("write /dev/stdout", EBADF));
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
  Wake wake_;
};

}  // namespace

Result<std::unique_ptr<OutputStream>> standardOutput() {
  auto wake = Wake::open();
  if (!wake) return fail(wake.error());
  return std::make_unique<PosixStandardOutput>(std::move(*wake));
}

Result<std::unique_ptr<InputStream>> standardInput() {
  auto wake = Wake::open();
  if (!wake) return fail(wake.error());
  return std::make_unique<PosixStandardInput>(std::move(*wake));
}

void ignoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

// POSIX streams never translate line ends; nothing to change.
void binaryStandardStreams() {}

}  // namespace korva::platform
