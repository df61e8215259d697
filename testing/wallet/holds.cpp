/*
 * Keeps a deadline and a count of waiting requests per endpoint name. Changing a deadline calls
 * the wake callback, after which waiters can ask heldUntil again.
 */
#include "wallet/holds.hpp"

#include <algorithm>
#include <array>

namespace korva::wallet {

bool Holds::known(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kNames = {"enroll", "manifest", "control-read", "control-update",
                                                             "heartbeat"};
  return std::ranges::find(kNames, name) != kNames.end();
}

void Holds::hold(const std::string& name, std::chrono::milliseconds length) {
  if (length <= std::chrono::milliseconds::zero()) {
    until_.erase(name);
  } else {
    // A new hold replaces the old deadline, counted from now; 15 minutes become 10.
    until_[name] = Clock::now() + std::min(length, kLongest);
  }
  // Must follow the map update, or a woken request could still see the old deadline.
  changed();
}

void Holds::releaseAll() {
  until_.clear();
  changed();
}

std::optional<Holds::Clock::time_point> Holds::heldUntil(std::string_view name) const {
  auto found = until_.find(name);
  // Expired entries stay in the map, so the clock decides here.
  if (found == until_.end() || found->second <= Clock::now()) return std::nullopt;
  return found->second;
}

boost::json::object Holds::describe() const {
  boost::json::object out;
  auto entry = [&](std::string_view name) -> boost::json::object& {
    auto& value = out[name];
    if (!value.is_object()) value = boost::json::object{{"remainingMs", 0}, {"waiting", 0}};
    return value.as_object();
  };
  for (const auto& [name, until] : until_) {
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // A hold that has run out adds nothing here, but a request still waiting on it is listed below
    // with remainingMs 0.
    if (remaining > 0) entry(name)["remainingMs"] = remaining;
  }
  for (const auto& [name, count] : waiting_) {
    if (count > 0) entry(name)["waiting"] = count;
  }
  return out;
}

}  // namespace korva::wallet
