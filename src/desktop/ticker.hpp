#pragma once
// The desktop loop's steady beat, kept as plain arithmetic instead of a timer thread: ticks fall on
// start + k * period; ticks that fall due while the loop is busy do not pile up, at most one waits.
#include <chrono>

namespace korva::desktop {

class Ticker {
 public:
  using Clock = std::chrono::steady_clock;

  Ticker(Clock::time_point start, Clock::duration period) : start_(start), period_(period), next_(start + period) {}

  // When the next tick falls (or fell) due.
  Clock::time_point next() const noexcept { return next_; }
  bool due(Clock::time_point now) const noexcept { return now >= next_; }

  // Takes the waiting tick; the one after it is the first beat later than `now`.
  void take(Clock::time_point now) noexcept {
    if (now < next_) return;
    next_ = start_ + period_ * ((now - start_) / period_ + 1);
  }

 private:
  Clock::time_point start_;
  Clock::duration period_;
  Clock::time_point next_;
};

}  // namespace korva::desktop
