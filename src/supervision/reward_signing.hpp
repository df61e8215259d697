#pragma once
// Signing a heartbeat statement with the participant's own peer key, so that the proof ties the
// statement to the peer identity that actually runs on the network.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/settings.hpp"
#include "pairing/pairing_record.hpp"
#include "participant/node_status.hpp"
#include "supervision/reward_records.hpp"

namespace korva::supervision {

inline constexpr std::string_view kHeartbeatMismatch =
    "reward heartbeat does not match this paired node and verified head";
inline constexpr std::string_view kIdentityUnavailable = "node identity unavailable";
inline constexpr std::string_view kIdentityDiffers = "node identity differs from running peer";
inline constexpr std::string_view kSigningFailed = "node heartbeat could not be signed";

// Where the participant keeps its peer key, relative to its home (the companion directory).
inline constexpr std::string_view kKeyDirectoryName = ".korv3";
inline constexpr std::string_view kKeyFileName = "korvapk.json";
inline constexpr std::string_view kKeyMemberName = "korva-vesk-participant";
inline constexpr std::size_t kMostKeyFileMembers = 8;

// Checks the challenge (rewardMessageValid), reads the key afresh, requires that it is the key of
// the peer that `status` reports, and signs the statement's SHA-256 digest with Ed25519. The key
// never leaves this call, and its bytes are overwritten before it returns.
Result<RewardHeartbeatProof> signRewardHeartbeat(const std::filesystem::path& companionDirectory,
                                                 const std::optional<RewardChallenge>& challenge,
                                                 std::chrono::system_clock::time_point now,
                                                 const pairing::Pairing& pairing,
                                                 const participant::NodeStatus& status, const Settings& settings);

}  // namespace korva::supervision
