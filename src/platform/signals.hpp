#pragma once
// Interrupt and termination as the cancellation of a context, for the life of one object.
#include <memory>

#include "core/context.hpp"
#include "core/error.hpp"

namespace korva::platform {

// While it lives, an interrupt (Ctrl+C, Ctrl+Break) or a termination request (SIGTERM, and SIGHUP when
// the terminal closes or the session ends; on Windows the console's close, log-off and shutdown
// events) cancels context() instead of ending the process, and later ones are absorbed. SIGQUIT keeps
// its default (end with a core dump), the conventional way out for someone who wants no clean-up.
// When it is destroyed the platform's default handling returns, and a signal that arrived meanwhile
// is dropped rather than delivered late.
class SignalCapture {
 public:
  static Result<std::unique_ptr<SignalCapture>> start();
  virtual ~SignalCapture() = default;
  virtual Context context() const = 0;
};

}  // namespace korva::platform
