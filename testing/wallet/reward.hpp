#pragma once
// Reward challenges: the heartbeat statement the service asks a node to sign, and the check of the
// signed answer (an Ed25519 signature by the node's peer key over the statement's SHA-256 digest).
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korva::wallet {

inline constexpr std::string_view kSignatureScheme = "libp2p-ed25519-sha256";
inline constexpr std::int64_t kChallengeLifetimeMs = 30'000;
// How late after its expiry a proof may still arrive: companions allow a wallet clock this far ahead.
inline constexpr std::int64_t kProofGraceMs = 5'000;

inline constexpr std::string_view kProofUnknownChallenge = "the challenge was not issued to this node";
inline constexpr std::string_view kProofExpired = "the challenge had expired";
inline constexpr std::string_view kProofOtherHead = "the report's head is not the statement's head";
inline constexpr std::string_view kProofBadSignature = "the signature does not verify";

struct Statement {
  std::string origin;
  std::uint64_t chainId = 0;
  std::string genesisHash;
  std::string accountScope;  // 64 lower-case hex digits
  std::string nodeId;
  std::string headNumber;
  std::string headHash;
  std::string nonce;  // 64 lower-case hex digits, also the challenge id
  std::int64_t issuedAt = 0;  // Unix milliseconds
};

// The 12 lines joined by line feeds, without a final line feed.
std::string heartbeatStatement(const Statement& statement);

// {"challengeId","message","expiresAt","signatureScheme"}, expiring 30 s after issue.
boost::json::object rewardChallenge(const Statement& statement);

// A statement for `nodeId` at the given head, issued at `issuedAt`, with a random scope and nonce.
Statement freshStatement(std::string origin, std::string genesis, std::string nodeId, std::string headNumber,
                         std::string headHash, std::int64_t issuedAt);

// What the service remembers of a challenge it served, to check the answer.
struct IssuedChallenge {
  std::string message;
  std::int64_t expiresAt = 0;
};

struct ProofOutcome {
  bool valid = false;
  std::string error;                 // why not, when not valid
  std::optional<std::string> peerId;  // the peer id of the proof's public key, when it is one
};

// The service's check of a heartbeat's "rewardProof": the challenge was issued to the reporting node
// (`issued` is none otherwise), the proof arrived before the challenge expired (with kProofGraceMs of
// grace), the report names the head the statement names, and the signature verifies. The wallet sees
// no peer id in a report, so it derives one from the signing key for the operator to compare with the
// participant's.
ProofOutcome checkRewardProof(const IssuedChallenge* issued, const boost::json::object& proof,
                              const boost::json::object& report, std::int64_t receivedAt);

// Whether `signatureHex` ("0x" + 128 hex) is the Ed25519 signature by `publicKeyHex` ("0x" + 64 hex)
// of SHA-256(message).
bool rewardProofValid(std::string_view message, std::string_view publicKeyHex, std::string_view signatureHex);

}  // namespace korva::wallet
