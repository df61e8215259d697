/*
 * Implements cancellation scopes as shared states linked from child to parent. A child registers a
 * callback with its parent, so a cancel runs down the tree on the calling thread, while a deadline
 * is copied to the child at creation and read when needed. The child's link owns the parent's
 * state and the parent's callback holds the child weakly, which avoids an ownership cycle. A
 * state's mutex is released before its callbacks run, so they may call back into the same context.
 */
#include "core/context.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace korva {

struct ContextState {
  std::mutex mutex;
  std::condition_variable changed;
  bool cancelled = false;
  bool running = false;      // cancellation is running the callbacks...
  std::thread::id runner;    // ...on this thread
  std::optional<Context::Clock::time_point> deadline;  // the earliest along the chain
  std::map<unsigned long, std::function<void()>> callbacks;
  unsigned long nextId = 1;
  Context::Registration parentLink;  // cancels this state when the parent is cancelled

  // A second cancel, also one made from inside a callback, returns at once: callbacks may cancel
  // their own context or an ancestor without deadlocking.
  void cancel() {
    std::map<unsigned long, std::function<void()>> toRun;
    {
      std::lock_guard lock(mutex);
      if (cancelled) return;
      cancelled = true;
      // Taken under the same lock that sets the flag, so a callback is either run from here or was
      // already erased by remove, not both.
      toRun.swap(callbacks);
      running = true;
      runner = std::this_thread::get_id();
    }
    changed.notify_all();
    for (auto& [id, callback] : toRun) callback();
    {
      std::lock_guard lock(mutex);
      running = false;
    }
    changed.notify_all();
  }

  // After remove() returns the callback is not running, unless remove() is called from inside it.
  void remove(unsigned long id) {
    std::unique_lock lock(mutex);
    // An erase that finds nothing can mean that cancel has taken the callback, so wait for the
    // whole batch to end. The runner's own thread must not wait, as running would then never
    // clear.
    if (callbacks.erase(id) == 0 && running && runner != std::this_thread::get_id()) {
      changed.wait(lock, [this] { return !running; });
    }
  }
};

Context::Registration::Registration(Registration&& other) noexcept
    : context_(std::move(other.context_)), id_(std::exchange(other.id_, 0)) {}

Context::Registration& Context::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    if (context_ && id_ != 0) context_->remove(id_);
    context_ = std::move(other.context_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Context::Registration::~Registration() {
  if (context_ && id_ != 0) context_->remove(id_);
}

Context Context::background() { return Context(std::make_shared<ContextState>()); }

Context Context::withCancel() const {
  auto child = std::make_shared<ContextState>();
  child->deadline = state_->deadline;
  std::weak_ptr<ContextState> weak = child;
  // If this context is already cancelled, the callback runs here at once and the child is returned
  // cancelled.
  child->parentLink = onCancel([weak] {
    if (auto alive = weak.lock()) alive->cancel();
  });
  return Context(std::move(child));
}

Context Context::withDeadline(Clock::time_point deadline) const {
  Context child = withCancel();
  std::lock_guard lock(child.state_->mutex);
  // A child can only shorten the limit: with 5 s left on the parent, asking for 10 s keeps the 5
  // s.
  if (!child.state_->deadline || deadline < *child.state_->deadline) child.state_->deadline = deadline;
  return child;
}

Context Context::withTimeout(Clock::duration timeout) const { return withDeadline(Clock::now() + timeout); }

void Context::cancel() const { state_->cancel(); }

bool Context::cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

bool Context::done() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled || (state_->deadline && Clock::now() >= *state_->deadline);
}

std::optional<Context::Clock::time_point> Context::deadline() const {
  std::lock_guard lock(state_->mutex);
  return state_->deadline;
}

std::optional<Context::Clock::duration> Context::remaining() const {
  auto end = deadline();
  if (!end) return std::nullopt;
  auto left = *end - Clock::now();
  return left > Clock::duration::zero() ? left : Clock::duration::zero();
}

bool Context::waitFor(Clock::duration duration) const {
  std::unique_lock lock(state_->mutex);
  auto until = Clock::now() + duration;
  // With a deadline 2 s away, an uncancelled 5 s wait stops after 2 s and returns true. A deadline
  // equal to the end of the wait also counts as ending first.
  bool deadlineFirst = state_->deadline && *state_->deadline <= until;
  if (deadlineFirst) until = *state_->deadline;
  bool cancelled = state_->changed.wait_until(lock, until, [&] { return state_->cancelled; });
  return cancelled || deadlineFirst;
}

Context::Registration Context::onCancel(std::function<void()> callback) const {
  Registration registration;
  {
    std::lock_guard lock(state_->mutex);
    // Checked under the mutex that cancel uses, so a callback cannot slip in after the swap and be
    // left unrun.
    if (!state_->cancelled) {
      registration.context_ = state_;
      registration.id_ = state_->nextId++;
      state_->callbacks.emplace(registration.id_, std::move(callback));
      return registration;
    }
  }
  callback();
  return registration;
}

}  // namespace korva
