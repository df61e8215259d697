#pragma once
// What the wallet's control endpoint answers, and the control update the desktop loop sends.
#include <optional>
#include <string>

#include "json/schema.hpp"
#include "supervision/reward_records.hpp"

namespace korva::supervision {

inline constexpr std::string_view kRunning = "running";
inline constexpr std::string_view kStopped = "stopped";

struct ControlAnswer {
  std::string DesiredState;
  std::optional<supervision::RewardChallenge> RewardChallenge;
};

struct ControlUpdate {
  std::string DesiredState;
};

// Only these two texts, compared exactly, are desired states; anything else is refused.
inline bool knownDesiredState(std::string_view state) { return state == kRunning || state == kStopped; }

}  // namespace korva::supervision

namespace korva {

template <>
struct json::Schema<supervision::ControlAnswer> {
  static constexpr auto fields = std::tuple{
      field("desiredState", &supervision::ControlAnswer::DesiredState),
      field("rewardChallenge", &supervision::ControlAnswer::RewardChallenge),
  };
};

template <>
struct json::Schema<supervision::ControlUpdate> {
  static constexpr auto fields = std::tuple{field("desiredState", &supervision::ControlUpdate::DesiredState)};
};

}  // namespace korva
