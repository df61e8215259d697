/*
 * Keeps one cancel function for the wallet request in flight, so that another thread can end it
 * while the loop waits.
 */
#include "desktop/interruptible_request.hpp"

namespace korva::desktop {

InterruptibleRequest::Begun InterruptibleRequest::begin(const Context& context) { return begin(context, limit_); }

InterruptibleRequest::Begun InterruptibleRequest::begin(const Context& context,
                                                        std::optional<std::chrono::milliseconds> limit) {
  Context request = limit ? context.withTimeout(*limit) : context.withCancel();
  {
    std::lock_guard lock(mu_);
    cancel_ = [request] { request.cancel(); };
  }
  return Begun(*this, std::move(request));
}

void InterruptibleRequest::Begun::release() {
  if (owner_ == nullptr) return;
  context_.cancel();
  std::lock_guard lock(owner_->mu_);
  owner_->cancel_ = nullptr;
  owner_ = nullptr;
}

void InterruptibleRequest::interrupt() {
  // The flag goes up before the cancel, so a loop woken by the cancelled request already finds
  // halted() true.
  halt_.store(true);
  std::lock_guard lock(mu_);
  if (cancel_) cancel_();
}

}  // namespace korva::desktop
