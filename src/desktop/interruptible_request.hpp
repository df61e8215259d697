#pragma once
// Lets the command reader cut short the wallet request the desktop loop is waiting on: a "stop" or
// "quit" must not wait out a request's time limit.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "core/context.hpp"

namespace korva::desktop {

// Each wallet request of the loop gets this long.
inline constexpr std::chrono::seconds kDesktopRequestLimit{5};

class InterruptibleRequest {
 public:
  // One request in flight: its context, and the release that ends it and forgets it. Releasing is
  // done by release() or at the end of the object's life, whichever comes first.
  class Begun {
   public:
    Begun(InterruptibleRequest& owner, Context context) : owner_(&owner), context_(std::move(context)) {}
    Begun(const Begun&) = delete;
    Begun& operator=(const Begun&) = delete;
    ~Begun() { release(); }

    const Context& context() const noexcept { return context_; }
    void release();

   private:
    InterruptibleRequest* owner_;
    Context context_;
  };

  explicit InterruptibleRequest(std::chrono::milliseconds limit = kDesktopRequestLimit) : limit_(limit) {}

  // Derives a request context from `context` with the time limit (`limit`, when given: none for
  // work bounded by limits of its own) and remembers how to cancel it. It does not look at the halt
  // flag: a request begun after an interrupt runs normally.
  [[nodiscard]] Begun begin(const Context& context);
  [[nodiscard]] Begun begin(const Context& context, std::optional<std::chrono::milliseconds> limit);
  // Raises the halt flag, then cancels the request in flight, if any. Safe from any thread.
  void interrupt();

  bool halted() const noexcept { return halt_.load(); }
  // Only the loop's handling of "stop" lowers the flag.
  void lowerHalt() noexcept { halt_.store(false); }

 private:
  std::chrono::milliseconds limit_;
  std::mutex mu_;
  std::function<void()> cancel_;
  std::atomic<bool> halt_{false};
};

}  // namespace korva::desktop
