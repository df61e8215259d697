#pragma once
// The heartbeat statement a wallet asks the companion to sign, and the rule for when it may be
// signed: every line must be what this companion would write itself for its pairing and the head it
// has just verified, and the statement must be fresh.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.hpp"
#include "pairing/pairing_record.hpp"
#include "participant/node_status.hpp"
#include "supervision/reward_records.hpp"

namespace korva::supervision {

inline constexpr std::string_view kSignatureScheme = "libp2p-ed25519-sha256";
inline constexpr std::size_t kLargestStatement = 2048;
inline constexpr std::int64_t kChallengeLifetimeMs = 30'000;
// How far ahead of this machine's clock a wallet's clock may run.
inline constexpr std::int64_t kClockLeadMs = 5'000;

// What a statement says; only the scope and the times are the wallet's own, everything else is
// filled in from the companion's data.
struct HeartbeatStatement {
  std::string origin;
  std::uint64_t chainId = 0;
  std::string genesisHash;
  std::string accountScope;
  std::string nodeId;
  std::string headNumber;
  std::string headHash;
  std::string nonce;
  std::int64_t issuedAt = 0;   // Unix milliseconds
  std::int64_t expiresAt = 0;  // Unix milliseconds
};

// The 12 lines joined by single line feeds, without one after the last.
std::string heartbeatStatement(const HeartbeatStatement& statement);

// Whether `challenge` may be signed at `now` for this pairing and verified status. Pure.
bool rewardMessageValid(const std::optional<RewardChallenge>& challenge, std::chrono::system_clock::time_point now,
                        const pairing::Pairing& pairing, const participant::NodeStatus& status,
                        const Settings& settings);

}  // namespace korva::supervision
