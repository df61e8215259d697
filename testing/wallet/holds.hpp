#pragma once
// Answers a test asked the service to hold back: while an endpoint is held, its requests wait before
// they are answered, until the hold is released or runs out. Plain values; the listener does the
// waiting (server.hpp's HoldGate), so this stays free of Asio.
#include <boost/json/object.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korva::wallet {

class Holds {
 public:
  using Clock = std::chrono::steady_clock;
  // No hold lasts longer, so a forgotten one cannot keep a companion's request forever.
  static constexpr std::chrono::milliseconds kLongest = std::chrono::minutes(10);

  // The endpoints that can be held: "enroll", "manifest", "control-read", "control-update", "heartbeat".
  static bool known(std::string_view name);

  // Holds the named endpoint's answers for `length` (at most kLongest) from now; 0 releases it.
  void hold(const std::string& name, std::chrono::milliseconds length);
  void releaseAll();
  // Until when the named endpoint's answers wait; none when it is not held or its hold has run out.
  std::optional<Clock::time_point> heldUntil(std::string_view name) const;

  // Requests waiting on a hold come and go through these, so that a test sees its request is held.
  void enter(std::string_view name) { ++waiting_[std::string(name)]; }
  void leave(std::string_view name) { --waiting_[std::string(name)]; }

  // {name: {"remainingMs": n, "waiting": n}} for every endpoint held or with a request still waiting.
  boost::json::object describe() const;

  // Called after every change, so that waiting requests look at their holds again.
  void onChange(std::function<void()> wake) { wake_ = std::move(wake); }

 private:
  void changed() const {
    if (wake_) wake_();
  }

  std::map<std::string, Clock::time_point, std::less<>> until_;
  std::map<std::string, int, std::less<>> waiting_;
  std::function<void()> wake_;
};

}  // namespace korva::wallet
