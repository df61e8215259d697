/*
 * Puts a caller's descriptor and an eventfd into one poll(): raise() adds to the eventfd's
 * counter, which makes it readable, and await() reads it back to zero.
 */
#include "platform/posix/wake.hpp"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>

#include "core/timeout.hpp"
#include "platform/posix/system_error.hpp"

namespace korva::platform {

Result<Wake> Wake::open() {
  Descriptor event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!event) return fail(systemError("eventfd", errno));
  return Wake(std::move(event));
}

void Wake::raise() const noexcept {
  const std::uint64_t one = 1;
  (void)!::write(event_.get(), &one, sizeof one);
}

Context::Registration Wake::raiseOnCancel(const Context& context) const {
  // The callback keeps this object's address, so the Wake must neither move nor die while the
  // registration lives.
  return context.onCancel([this] { raise(); });
}

std::expected<Awaited, int> Wake::await(int descriptor, short events, const Context& context) const {
  int timeout = -1;
  if (context.done()) {
    // An ended context still polls once without waiting, so readiness already there is reported.
    timeout = 0;
  } else if (auto left = context.remaining()) {
    timeout = timeoutMilliseconds(*left);
  }
  pollfd watched[2] = {{descriptor, events, 0}, {event_.get(), POLLIN, 0}};
  if (::poll(watched, 2, timeout) < 0) {
    if (errno == EINTR) return Awaited{};
    return std::unexpected(errno);
  }
  Awaited awaited{.events = watched[0].revents, .raised = watched[1].revents != 0};
  if (awaited.raised) {
    // One read clears the whole counter, so several raises before it count as one.
    std::uint64_t count = 0;
    (void)!::read(event_.get(), &count, sizeof count);
  }
  return awaited;
}

}  // namespace korva::platform
