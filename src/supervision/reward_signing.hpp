#pragma once
// Signing a heartbeat statement with the participant's own peer key, so that the proof ties the
// statement to the peer identity that actually runs on the network.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "core/settings.hpp"
#include "crypto/ed25519.hpp"
#include "encoding/serialised_key.hpp"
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

// The key file's text and every copy of key material that reading it makes, overwritten when this
// ends on any path.
class KeyFileSecrets {
 public:
  KeyFileSecrets() = default;
  KeyFileSecrets(const KeyFileSecrets&) = delete;
  KeyFileSecrets& operator=(const KeyFileSecrets&) = delete;
  ~KeyFileSecrets();

  std::string fileText;
  std::map<std::string, std::string> members;
  Bytes decoded;
  encoding::SerialisedKey key;
  crypto::Ed25519Seed seed{};
};

// The peer's Ed25519 key from `secrets.fileText`: a JSON object of at most kMostKeyFileMembers members
// whose kKeyMemberName member is the base58 text of the serialised private key (the seed and its
// public key). The seed lands in `secrets.seed`; anything else is kIdentityUnavailable.
Result<crypto::Ed25519PublicKey> readKeyFile(KeyFileSecrets& secrets);

// Checks the challenge (rewardMessageValid), reads the key afresh, requires that it is the key of
// the peer that `status` reports, and signs the statement's SHA-256 digest with Ed25519. The key
// never leaves this call, and its bytes are overwritten before it returns.
Result<RewardHeartbeatProof> signRewardHeartbeat(const std::filesystem::path& companionDirectory,
                                                 const std::optional<RewardChallenge>& challenge,
                                                 std::chrono::system_clock::time_point now,
                                                 const pairing::Pairing& pairing,
                                                 const participant::NodeStatus& status, const Settings& settings);

}  // namespace korva::supervision
