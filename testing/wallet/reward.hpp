#pragma once
// Reward challenges: the heartbeat statement the service asks a node to sign, and the check of the
// signed answer (an Ed25519 signature by the node's peer key over the statement's SHA-256 digest).
#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace korva::wallet {

inline constexpr std::string_view kSignatureScheme = "libp2p-ed25519-sha256";
inline constexpr std::int64_t kChallengeLifetimeMs = 30'000;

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

// Whether `signatureHex` ("0x" + 128 hex) is the Ed25519 signature by `publicKeyHex` ("0x" + 64 hex)
// of SHA-256(message).
bool rewardProofValid(std::string_view message, std::string_view publicKeyHex, std::string_view signatureHex);

}  // namespace korva::wallet
