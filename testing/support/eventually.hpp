#pragma once
// Waiting for something a test cannot be told about directly (a file appearing, a report arriving, a
// process ending): the condition is checked again and again until it holds or a generous limit
// passes. The limit is a safety net for a hung test, never the thing the test measures.
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace korva::testsupport {

inline constexpr std::chrono::milliseconds kEventuallyLimit = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kEventuallyPause = std::chrono::milliseconds(20);

// The first value `probe` gives (it gives none while the awaited thing has not happened), or none when
// `limit` passed first; the probe is tried once more at the limit.
template <class Probe>
auto eventuallyValue(Probe probe, std::chrono::milliseconds limit = kEventuallyLimit,
                     std::chrono::milliseconds pause = kEventuallyPause) -> decltype(probe()) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const bool last = std::chrono::steady_clock::now() >= deadline;
    if (auto value = probe()) return value;
    if (last) return std::nullopt;
    std::this_thread::sleep_for(pause);
  }
}

// Whether `condition` came to hold within `limit`.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = kEventuallyLimit,
                       std::chrono::milliseconds pause = kEventuallyPause) {
  return eventuallyValue([&]() -> std::optional<bool> { return condition() ? std::optional(true) : std::nullopt; },
                         limit, pause)
      .has_value();
}

}  // namespace korva::testsupport
