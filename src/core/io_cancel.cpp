#include "core/io_cancel.hpp"

#include <boost/asio/post.hpp>
#include <utility>

namespace korva {

namespace asio = boost::asio;

// Shared with the posted cancellation and the timer's handler, which may outlive the watch; only the
// executor's thread touches it.
struct ContextWatch::State {
  bool armed = true;
  bool fired = false;
  asio::cancellation_signal signal;
  std::function<void()> onEnd;

  void fire() {
    if (!armed) return;
    armed = false;
    fired = true;
    signal.emit(asio::cancellation_type::terminal);
    if (onEnd) std::exchange(onEnd, nullptr)();
  }
};

ContextWatch::ContextWatch(const Context& context, const asio::any_io_executor& executor, std::function<void()> onEnd)
    : state_(std::make_shared<State>()), deadline_(executor) {
  state_->onEnd = std::move(onEnd);
  if (auto deadline = context.deadline()) {
    deadline_.expires_at(*deadline);
    deadline_.async_wait([state = state_](const boost::system::error_code& ec) {
      if (!ec) state->fire();
    });
  }
  // The callback may run on any thread (the one that cancels), or right here when the context has
  // already ended; either way it only posts.
  registration_ = context.onCancel([state = state_, executor] {
    asio::post(executor, [state] { state->fire(); });
  });
}

ContextWatch::~ContextWatch() {
  state_->armed = false;
  state_->onEnd = nullptr;
  // The registration goes first: once it is gone, nothing new can be posted.
  registration_ = Context::Registration();
  deadline_.cancel();
}

asio::cancellation_slot ContextWatch::slot() { return state_->signal.slot(); }

bool ContextWatch::fired() const noexcept { return state_->fired; }

}  // namespace korva
