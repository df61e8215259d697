#include "desktop/command_queue.hpp"

#include <algorithm>

namespace korva::desktop {
namespace {

// The context's end is not a condition variable event; its cancel callback turns it into one. The
// registration outlives the lock (declared first), so removing it never waits on a callback that
// waits on the lock.
auto wakeOnCancel(const Context& context, std::mutex& mu, std::condition_variable& changed) {
  return context.onCancel([&] {
    std::lock_guard lock(mu);
    changed.notify_all();
  });
}

Context::Clock::time_point earliest(const Context& context, Context::Clock::time_point until) {
  auto deadline = context.deadline();
  return deadline ? std::min(*deadline, until) : until;
}

}  // namespace

bool CommandQueue::push(const Context& context, DesktopCommand command) {
  auto registration = wakeOnCancel(context, mu_, changed_);
  std::unique_lock lock(mu_);
  while (commands_.size() >= capacity_) {
    if (context.done()) return false;
    if (auto deadline = context.deadline()) {
      changed_.wait_until(lock, *deadline);
    } else {
      changed_.wait(lock);
    }
  }
  if (context.done()) return false;
  commands_.push_back(std::move(command));
  changed_.notify_all();
  return true;
}

std::optional<DesktopCommand> CommandQueue::pop(const Context& context, Context::Clock::time_point until) {
  auto registration = wakeOnCancel(context, mu_, changed_);
  std::unique_lock lock(mu_);
  const auto wakeAt = earliest(context, until);
  while (commands_.empty()) {
    if (context.done() || Context::Clock::now() >= wakeAt) return std::nullopt;
    changed_.wait_until(lock, wakeAt);
  }
  DesktopCommand command = std::move(commands_.front());
  commands_.pop_front();
  changed_.notify_all();
  return command;
}

}  // namespace korva::desktop
