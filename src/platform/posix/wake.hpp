#pragma once
// The one way this platform waits on a descriptor while another thread may have to end the wait: an
// eventfd beside the descriptor in poll(), raised by a context's cancellation or by a closer, and a
// poll timeout from the context's deadline. A blocked read or write cannot be woken otherwise.
#include <expected>

#include "core/context.hpp"
#include "core/error.hpp"
#include "platform/posix/descriptor.hpp"

namespace korva::platform {

// What one wait saw.
struct Awaited {
  short events = 0;     // the descriptor's poll events; 0 when it is not ready
  bool raised = false;  // the wake was raised (and is taken: the next wait waits again)
};

class Wake {
 public:
  // Made before whatever it will wake, so that its failure leaves nothing half done.
  static Result<Wake> open();

  // Any thread, at any time; never blocks.
  void raise() const noexcept;
  // Raises this when `context` is cancelled, for as long as the registration lives.
  [[nodiscard]] Context::Registration raiseOnCancel(const Context& context) const;

  // Waits until `descriptor` is ready for `events`, this is raised, or `context`'s deadline comes (at
  // once when the context has ended). Fails with the errno of poll(); an interrupted poll is an empty
  // wait, which the caller's loop goes round again.
  std::expected<Awaited, int> await(int descriptor, short events, const Context& context) const;

 private:
  explicit Wake(Descriptor event) noexcept : event_(std::move(event)) {}
  Descriptor event_;
};

}  // namespace korva::platform
