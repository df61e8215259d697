#pragma once
// The anchored monetary fork the service can adopt for its chain: anchors derived from the genesis
// hash (so one chain always gets the same fork for the same pin), the replay policy a fork needs, and
// the policy identifier companions recompute.
#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace korva::wallet {

inline constexpr std::uint64_t kLargestActivationPin = 2'147'483'647;

// "0x" + the lower-case hex SHA-256 of {"Domain","Height","Parent","Balance","Collector","Decimals","Fee"}
// in compact JSON, the hex texts lower-cased.
std::string monetaryPolicyId(std::uint64_t activationPin, std::string_view parentHash, std::string_view balanceHash,
                             std::string_view collector);

// {"version":1,"pagedSync":true,"maxReplayPins":512,"maxReplayBytes":8388608}
boost::json::object replayPolicy();

// {"enabled":true,"activationPin","parentHash","balanceHash","collector","policyId"}
boost::json::object monetaryFork(std::string_view genesis, std::uint64_t activationPin);

// Adds the fork and, when missing, the replay policy it needs, in the members' manifest order.
void addMonetaryFork(boost::json::object& manifest, std::string_view genesis, std::uint64_t activationPin);

}  // namespace korva::wallet
