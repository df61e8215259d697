#pragma once
// The wallet's heartbeat challenge and the companion's signed answer.
#include <cstdint>
#include <string>

#include "json/schema.hpp"

namespace korva::supervision {

struct RewardChallenge {
  std::string ChallengeID;  // 64 lower-case hex digits
  std::string Message;      // the 12-line heartbeat statement
  std::int64_t ExpiresAt = 0;  // Unix milliseconds
  std::string SignatureScheme;

  friend bool operator==(const RewardChallenge&, const RewardChallenge&) = default;
};

struct RewardHeartbeatProof {
  std::string ChallengeID;
  std::string PublicKey;  // "0x" + 64 lower-case hex digits
  std::string Signature;  // "0x" + 128 lower-case hex digits

  friend bool operator==(const RewardHeartbeatProof&, const RewardHeartbeatProof&) = default;
};

}  // namespace korva::supervision

namespace korva {

template <>
struct json::Schema<supervision::RewardChallenge> {
  static constexpr auto fields = std::tuple{
      field("challengeId", &supervision::RewardChallenge::ChallengeID),
      field("message", &supervision::RewardChallenge::Message),
      field("expiresAt", &supervision::RewardChallenge::ExpiresAt),
      field("signatureScheme", &supervision::RewardChallenge::SignatureScheme),
  };
};

template <>
struct json::Schema<supervision::RewardHeartbeatProof> {
  static constexpr auto fields = std::tuple{
      field("challengeId", &supervision::RewardHeartbeatProof::ChallengeID),
      field("publicKey", &supervision::RewardHeartbeatProof::PublicKey),
      field("signature", &supervision::RewardHeartbeatProof::Signature),
  };
};

}  // namespace korva
