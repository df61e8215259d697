/*
 * Sets up a heartbeat challenge that holds at a fixed instant, together with the pairing,
 * participant status and settings that agree with it, so that a test can spoil one thing at a
 * time. Statement keeps its values as strings, which lets a test write malformed ones, and
 * Heartbeat copies the finished text into the challenge. After changing the statement a test must
 * call restate(), or issueAt() for the times, since the challenge otherwise keeps the old text.
 */
#pragma once
// One paired companion, one verified head and one fresh challenge, everything a heartbeat test
// varies. The statement is spelled out here line by line rather than built by the code under test.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "consensus/valid_manifest.hpp"
#include "core/settings.hpp"
#include "pairing/pairing_record.hpp"
#include "participant/node_status.hpp"
#include "supervision/reward_records.hpp"

namespace korva::supervisiontest {

using testing_manifest::kGenesis;
inline const std::string kNodeId = "0123456789abcdef01234567";
// 64 lower-case hex digits, as is the nonce below.
inline const std::string kScope = std::string(32, 'a') + std::string(32, '5');
inline const std::string kNonce = std::string(63, 'e') + "1";
inline const std::string kHeadHash = "0x" + std::string(62, 'c') + "d9";
// In Unix milliseconds: 2026-01-01T00:00:00Z.
inline constexpr std::int64_t kNowMs = 1'767'225'600'000;  // T

struct Statement {
  // Has no default: Heartbeat fills it from the settings, and must do so before text() is called.
  std::string origin;
  std::string chain = "3133707";
  std::string genesis = kGenesis;
  std::string scope = kScope;
  std::string nodeId = kNodeId;
  std::string headNumber = "42";
  std::string headHash = kHeadHash;
  std::string nonce = kNonce;
  // Issued one second before T and expiring 29 seconds after it, so the two lie exactly 30,000 ms
  // apart.
  std::string issued = std::to_string(kNowMs - 1'000);
  std::string expires = std::to_string(kNowMs + 29'000);

  // Twelve lines without a line feed at the end; the last two literals join into one line.
  std::string text() const {
    return "Korva Vesk node heartbeat\n"
           "Origin: " + origin + "\n"
           "Chain ID: " + chain + "\n"
           "Genesis: " + genesis + "\n"
           "Account scope: " + scope + "\n"
           "Node ID: " + nodeId + "\n"
           "Head number: " + headNumber + "\n"
           "Head hash: " + headHash + "\n"
           "Nonce: " + nonce + "\n"
           "Issued at: " + issued + "\n"
           "Expires at: " + expires + "\n"
           "Attest this node identity and locally verified Korva head. This does not prove useful work or "
           "authorize rewards.";
  }
};

struct Heartbeat {
  Heartbeat() {
    pairing.NodeID = kNodeId;
    pairing.Token = std::string(32, 't');
    // The settings are declared further down but already constructed, since member initialisers
    // run before this body.
    pairing.Manifest = testing_manifest::validManifest(settings);
    status = participant::NodeStatus{.ChainID = 3133707,
                                     .GenesisHash = kGenesis,
                                     .HeadNumber = "42",
                                     .HeadHash = kHeadHash,
                                     .PeerCount = 1,
                                     .PeerID = {},
                                     .ProcessMemoryBytes = 1 << 20,
                                     .VersionString = "korva-vesk-preview-1"};
    statement.origin = settings.walletOrigin;
    challenge = supervision::RewardChallenge{.ChallengeID = kNonce,
                                             .Message = statement.text(),
                                             .ExpiresAt = kNowMs + 29'000,
                                             .SignatureScheme = "libp2p-ed25519-sha256"};
  }

  // Issues the challenge anew at `issuedAt` (Unix ms), its expiry 30 s later in the line and the field.
  void issueAt(std::int64_t issuedAt) {
    // The challenge must be present: both this method and restate() write through the optional
    // without testing it.
    statement.issued = std::to_string(issuedAt);
    statement.expires = std::to_string(issuedAt + 30'000);
    challenge->Message = statement.text();
    challenge->ExpiresAt = issuedAt + 30'000;
  }
  // Leaves the ExpiresAt field alone, so a test that changes the expiry line sets the field
  // itself.
  void restate() { challenge->Message = statement.text(); }

  // Stays at T while tests move the challenge's times around it.
  std::chrono::system_clock::time_point now{std::chrono::milliseconds(kNowMs)};
  Settings settings{"https://wallet.korva.test", kGenesis};
  pairing::Pairing pairing;
  participant::NodeStatus status;
  Statement statement;
  std::optional<supervision::RewardChallenge> challenge;
};

}  // namespace korva::supervisiontest
