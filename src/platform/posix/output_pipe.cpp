/*
 * Lets one thread read a program's output while another closes it. read() sets inRead_ under
 * mutex_, then works without the lock so that close() can get in. close() sets closed_, raises the
 * eventfd and waits on left_ until inRead_ clears, and only then releases the descriptor. fill()
 * holds the same lock while it measures the pipe.
 */
#include "platform/posix/output_pipe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/system_error.hpp"

namespace korva::platform {

Result<Descriptor> outputWake() {
  Descriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return fail(systemError("eventfd", errno));
  return wake;
}

Result<std::size_t> OutputPipe::read(std::span<char> buffer) {
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return std::size_t{0};
    inRead_ = true;
  }
  // The descriptor stays open until inRead_ is cleared: close() waits for that. It does not block, so
  // bytes already waiting cost one read; only an empty pipe waits in poll(), where close() wakes it.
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
    pollfd watched[2] = {{reading_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0 && errno != EINTR) {
      result = fail(systemError("read output of", executable_, errno));
      break;
    }
    // The event is not drained here, so one raised before poll() began still shows; an interrupted
    // poll() leaves this zero and read() is tried again.
    if (watched[1].revents != 0) break;
  }
  const std::lock_guard lock(mutex_);
  inRead_ = false;
  left_.notify_all();
  // A close begun meanwhile wins: bytes or an error already in result are dropped.
  if (closed_) return std::size_t{0};
  return result;
}

void OutputPipe::close() {
  std::unique_lock lock(mutex_);
  if (closed_) return;
  closed_ = true;
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
  // Waiting gives up mutex_, which the reader needs to clear inRead_.
  left_.wait(lock, [this] { return !inRead_; });
  reading_.reset();
}

Result<OutputFill> OutputPipe::fill() {
  const std::lock_guard lock(mutex_);
  if (closed_) return fail(kOutputClosed);
  int unread = 0;
  if (::ioctl(reading_.get(), FIONREAD, &unread) != 0) return fail(systemError("FIONREAD", errno));
  const int capacity = ::fcntl(reading_.get(), F_GETPIPE_SZ);
  if (capacity < 0) return fail(systemError("F_GETPIPE_SZ", errno));
  return OutputFill{.unread = static_cast<std::size_t>(unread), .capacity = static_cast<std::size_t>(capacity)};
}

}  // namespace korva::platform
