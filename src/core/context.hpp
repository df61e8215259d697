#pragma once
// Cancellation context: a tree of cancellable scopes with optional deadlines.
//
// A context ends when it is cancelled, when its deadline passes, or when its parent ends. Cancellation
// runs the registered callbacks at once (so a blocked network wait can be woken) and wakes every
// waitFor(). Deadlines are not announced through callbacks: an operation that blocks reads deadline()
// and bounds its own wait by it, which keeps the context free of timer threads.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace korva {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // Removes its callback on destruction. Once the destructor returns the callback is not running and
  // never runs again (unless it is destroyed from inside that very callback).
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept;
    Registration& operator=(Registration&&) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class Context;
    std::shared_ptr<struct ContextState> context_;
    unsigned long id_ = 0;
  };

  // A context that never ends by itself.
  static Context background();

  Context withCancel() const;
  Context withDeadline(Clock::time_point deadline) const;
  Context withTimeout(Clock::duration timeout) const;

  // Ends this context and all its descendants. Safe from any thread and from signal-free callbacks.
  void cancel() const;

  bool done() const;
  bool cancelled() const;  // ended by cancel() of itself or an ancestor, not by a deadline
  // The earliest deadline of this context and its ancestors.
  std::optional<Clock::time_point> deadline() const;
  // Time left before the deadline (zero when passed); nullopt without a deadline.
  std::optional<Clock::duration> remaining() const;

  // Sleeps for `duration` or until the context ends; returns true when the context ended first.
  bool waitFor(Clock::duration duration) const;

  // Runs `callback` once when the context is cancelled; at once, on this thread, if it already is.
  // The callback must not block; it typically wakes a waiter.
  [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

 private:
  explicit Context(std::shared_ptr<ContextState> state) : state_(std::move(state)) {}
  std::shared_ptr<ContextState> state_;
};

}  // namespace korva
