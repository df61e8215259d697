#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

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

}  // namespace

Result<std::unique_ptr<InputStream>> standardInput() {
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return fail(systemError("eventfd", errno));
  return std::make_unique<PosixStandardInput>(wake);
}

void ignoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

// POSIX streams never translate line ends; nothing to change.
void binaryStandardStreams() {}

}  // namespace korva::platform
