#pragma once
// The commands read but not yet taken by the desktop loop: at most eight, so a front end that floods
// the companion is slowed down at its pipe instead of growing this program's memory.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "core/context.hpp"
#include "desktop/desktop_command.hpp"

namespace korva::desktop {

inline constexpr std::size_t kCommandQueueCapacity = 8;

class CommandQueue {
 public:
  explicit CommandQueue(std::size_t capacity = kCommandQueueCapacity) : capacity_(capacity) {}

  // Waits while the queue is full; false (and nothing queued) when `context` ends first.
  bool push(const Context& context, DesktopCommand command);
  // The oldest command, waiting for one until `until` or the end of `context`; none when either came first.
  std::optional<DesktopCommand> pop(const Context& context, Context::Clock::time_point until);

 private:
  std::size_t capacity_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<DesktopCommand> commands_;
};

}  // namespace korva::desktop
