#pragma once
// A time left as a system call's timeout in whole milliseconds: rounded up, so that a wait never ends
// a fraction of a millisecond short of its deadline and polls in a loop, and held within
// [atLeast, INT_MAX].
#include <algorithm>
#include <chrono>
#include <climits>

namespace korva {

template <class Rep, class Period>
int timeoutMilliseconds(std::chrono::duration<Rep, Period> left, int atLeast = 0) noexcept {
  const auto count = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::clamp<decltype(count)>(count, atLeast, INT_MAX));
}

}  // namespace korva
