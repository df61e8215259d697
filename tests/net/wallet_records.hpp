#pragma once
// The wallet service's wire records as the tests read them, through the program's own JSON layer.
#include <cstdint>
#include <optional>
#include <string>

#include "consensus/manifest.hpp"
#include "json/schema.hpp"

namespace korva::nettest {

struct ReadyFile {
  std::string Origin;
  std::string AdminUrl;
  std::string CaFile;
};

struct Invitation {
  std::int64_t Version = 0;
  std::string WalletOrigin;
  std::string PairingToken;
  std::int64_t ExpiresAt = 0;
};

struct Minted {
  std::string Path;
  Invitation Invite;
};

struct Enrolled {
  std::string NodeID;
  std::string Token;
  consensus::Manifest Manifest;
  std::string NodeLabel;
};

struct Challenge {
  std::string ChallengeID;
  std::string Message;
  std::int64_t ExpiresAt = 0;
  std::string SignatureScheme;
};

struct Control {
  std::string DesiredState;
  std::optional<Challenge> RewardChallenge;
};

struct Proof {
  std::string ChallengeID;
  std::string PublicKey;
  std::string Signature;
};

struct Report {
  std::int64_t Version = 1;
  std::string Phase;
  std::string HeadNumber;
  std::string HeadHash;
  std::optional<Proof> RewardProof;
};

struct StoredReport {
  std::string NodeID;
  std::optional<bool> RewardProofValid;
  std::string RewardProofError;
  std::string RewardPeerID;
  Report Body;
};

struct StoredHeartbeat {
  std::string NodeID;
  std::string ChallengeID;
  std::string PeerID;
  std::string PublicKey;
  std::string HeadNumber;
  std::string HeadHash;
};

struct NodeView {
  std::string NodeID;
  std::string PeerID;
  std::int64_t AcceptedHeartbeats = 0;
};

struct DesiredState {
  std::string DesiredState;
};

struct Enrolment {
  std::string Label;
  std::string PairingToken;
};

}  // namespace korva::nettest

namespace korva::json {

template <>
struct Schema<nettest::ReadyFile> {
  static constexpr auto fields = std::tuple{field("origin", &nettest::ReadyFile::Origin), field("adminUrl", &nettest::ReadyFile::AdminUrl),
                                            field("caFile", &nettest::ReadyFile::CaFile)};
};
template <>
struct Schema<nettest::Invitation> {
  static constexpr auto fields =
      std::tuple{field("version", &nettest::Invitation::Version), field("walletOrigin", &nettest::Invitation::WalletOrigin),
                 field("pairingToken", &nettest::Invitation::PairingToken), field("expiresAt", &nettest::Invitation::ExpiresAt)};
};
template <>
struct Schema<nettest::Minted> {
  static constexpr auto fields = std::tuple{field("path", &nettest::Minted::Path), field("invitation", &nettest::Minted::Invite)};
};
template <>
struct Schema<nettest::Enrolled> {
  static constexpr auto fields = std::tuple{field("nodeId", &nettest::Enrolled::NodeID), field("token", &nettest::Enrolled::Token),
                                            field("manifest", &nettest::Enrolled::Manifest),
                                            field("nodeLabel", &nettest::Enrolled::NodeLabel)};
};
template <>
struct Schema<nettest::Challenge> {
  static constexpr auto fields =
      std::tuple{field("challengeId", &nettest::Challenge::ChallengeID), field("message", &nettest::Challenge::Message),
                 field("expiresAt", &nettest::Challenge::ExpiresAt), field("signatureScheme", &nettest::Challenge::SignatureScheme)};
};
template <>
struct Schema<nettest::Control> {
  static constexpr auto fields = std::tuple{field("desiredState", &nettest::Control::DesiredState),
                                            field("rewardChallenge", &nettest::Control::RewardChallenge, Omit::whenEmpty)};
};
template <>
struct Schema<nettest::Proof> {
  static constexpr auto fields = std::tuple{field("challengeId", &nettest::Proof::ChallengeID),
                                            field("publicKey", &nettest::Proof::PublicKey), field("signature", &nettest::Proof::Signature)};
};
template <>
struct Schema<nettest::Report> {
  static constexpr auto fields =
      std::tuple{field("version", &nettest::Report::Version), field("phase", &nettest::Report::Phase),
                 field("headNumber", &nettest::Report::HeadNumber), field("headHash", &nettest::Report::HeadHash),
                 field("rewardProof", &nettest::Report::RewardProof, Omit::whenEmpty)};
};
template <>
struct Schema<nettest::StoredReport> {
  static constexpr auto fields = std::tuple{field("nodeId", &nettest::StoredReport::NodeID),
                                            field("rewardProofValid", &nettest::StoredReport::RewardProofValid),
                                            field("rewardProofError", &nettest::StoredReport::RewardProofError),
                                            field("rewardPeerId", &nettest::StoredReport::RewardPeerID),
                                            field("report", &nettest::StoredReport::Body)};
};
template <>
struct Schema<nettest::StoredHeartbeat> {
  static constexpr auto fields = std::tuple{
      field("nodeId", &nettest::StoredHeartbeat::NodeID),         field("challengeId", &nettest::StoredHeartbeat::ChallengeID),
      field("peerId", &nettest::StoredHeartbeat::PeerID),         field("publicKey", &nettest::StoredHeartbeat::PublicKey),
      field("headNumber", &nettest::StoredHeartbeat::HeadNumber), field("headHash", &nettest::StoredHeartbeat::HeadHash)};
};
template <>
struct Schema<nettest::NodeView> {
  static constexpr auto fields =
      std::tuple{field("nodeId", &nettest::NodeView::NodeID), field("peerId", &nettest::NodeView::PeerID),
                 field("acceptedHeartbeats", &nettest::NodeView::AcceptedHeartbeats)};
};
template <>
struct Schema<nettest::Enrolment> {
  static constexpr auto fields =
      std::tuple{field("label", &nettest::Enrolment::Label), field("pairingToken", &nettest::Enrolment::PairingToken)};
};
template <>
struct Schema<nettest::DesiredState> {
  static constexpr auto fields = std::tuple{field("desiredState", &nettest::DesiredState::DesiredState)};
};

}  // namespace korva::json
