#include "desktop/interruptible_request.hpp"

namespace korva::desktop {

InterruptibleRequest::Begun InterruptibleRequest::begin(const Context& context) {
  Context request = context.withTimeout(limit_);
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
  halt_.store(true);
  std::lock_guard lock(mu_);
  if (cancel_) cancel_();
}

}  // namespace korva::desktop
