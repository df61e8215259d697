#pragma once
// The bridge from a Context to Asio: when the context ends (cancelled, or its deadline passed), the
// operations it guards on one executor are cancelled there. A Context may be cancelled on any thread,
// but Asio objects belong to their executor, so the cancellation is posted to it and runs there; a
// deadline becomes an Asio timer on the same executor.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>

#include "core/context.hpp"

namespace korva {

class ContextWatch {
 public:
  // Once `context` ends, runs on `executor`: first the cancellation of every operation bound to slot(),
  // then `onEnd` (when given), at most once, and never after the watch is destroyed. Create, use and
  // destroy the watch on the executor's thread. A context that has already ended fires at once, but
  // still through the executor, never inside the constructor.
  ContextWatch(const Context& context, const boost::asio::any_io_executor& executor,
               std::function<void()> onEnd = {});
  ~ContextWatch();
  ContextWatch(const ContextWatch&) = delete;
  ContextWatch& operator=(const ContextWatch&) = delete;

  // Bind one operation at a time to this slot (asio::bind_cancellation_slot); it is cancelled with
  // cancellation_type::terminal when the context ends. The operation must complete before the watch
  // is destroyed.
  boost::asio::cancellation_slot slot();

  // True once the end has been delivered on the executor.
  bool fired() const noexcept;

  struct State;

 private:
  std::shared_ptr<State> state_;
  boost::asio::steady_timer deadline_;
  Context::Registration registration_;
};

}  // namespace korva
