// The reference wallet service's side of the reward heartbeat and of the chain a companion checks:
// the probe of the substitute's contract, the monetary fork, composed challenges and the check of a proof
// made by the companion's own signRewardHeartbeat.
#include "crypto/ed25519.hpp"
#include "crypto/keccak.hpp"
#include "encoding/base58.hpp"
#include "encoding/hex.hpp"
#include "pairing/pairing_record.hpp"
#include "participant/peer_contract.hpp"
#include "storage/private_files.hpp"
#include "supervision/reward_signing.hpp"
#include "wallet_fixture.hpp"

namespace korva::nettest {
using namespace korva::consensus;
namespace {

namespace fs = std::filesystem;

struct AutoChallenges {
  bool Auto = false;
};
struct ForkPin {
  std::int64_t ActivationPin = 0;
};
struct ComposeAt {
  std::int64_t IssuedAtMs = 0;
};

}  // namespace
}  // namespace korva::nettest

namespace korva::json {
template <>
struct Schema<nettest::AutoChallenges> {
  static constexpr auto fields = std::tuple{field("auto", &nettest::AutoChallenges::Auto)};
};
template <>
struct Schema<nettest::ForkPin> {
  static constexpr auto fields = std::tuple{field("activationPin", &nettest::ForkPin::ActivationPin)};
};
template <>
struct Schema<nettest::ComposeAt> {
  static constexpr auto fields = std::tuple{field("issuedAtMs", &nettest::ComposeAt::IssuedAtMs)};
};
}  // namespace korva::json

namespace korva::nettest {
namespace {

const std::string kHeadHash = "0x" + std::string(62, 'a') + "07";

class WalletWithFork : public WalletService {
 protected:
  std::vector<std::string> serveArguments() const override {
    return {"--monetary-fork-pin", "20", "--reward-challenges", "on"};
  }
};

TEST_F(WalletService, NamesTheSubstitutesContractAsTheProbe) {
  Manifest manifest;
  ASSERT_TRUE(call("GET", ready.Origin + "/api/wallet/nodes/manifest", "", net::none, manifest));
  ASSERT_TRUE(manifest.Probe);
  EXPECT_EQ(manifest.Probe->Address, peer::kContractAddress);
  auto code = encoding::hexDecode(peer::kContractCode.substr(2));
  ASSERT_TRUE(code);
  EXPECT_EQ(manifest.Probe->CodeHash, "0x" + encoding::hexEncode(crypto::keccak256(*code)));
  EXPECT_EQ(manifest.Probe->StorageSlot, peer::kContractSlot);
  EXPECT_EQ(manifest.Probe->StorageValue, peer::kContractValue);
  EXPECT_FALSE(manifest.MonetaryFork);

  // An operator adopts the monetary fork at run time: companions may take it as an upgrade.
  ASSERT_TRUE(call("PUT", ready.AdminUrl + "/admin/monetary-fork", "", ForkPin{.ActivationPin = 12}, net::none));
  Manifest upgraded;
  ASSERT_TRUE(call("GET", ready.Origin + "/api/wallet/nodes/manifest", "", net::none, upgraded));
  ASSERT_TRUE(upgraded.MonetaryFork && upgraded.Replay);
  EXPECT_EQ(upgraded.MonetaryFork->ActivationPin, 12u);
  const Settings settings{ready.Origin, kGenesis};
  auto allowed = verifyManifestUpgrade(manifest, upgraded, settings);
  EXPECT_TRUE(allowed) << allowed.error().text();
  EXPECT_EQ(call("PUT", ready.AdminUrl + "/admin/monetary-fork", "", ForkPin{.ActivationPin = 0}, net::none).error().text(),
            "companion request rejected (HTTP 400)");
}

TEST(WalletServiceFlags, RefuseAForkPinOutOfRangeAndChallengesNeitherOnNorOff) {
  testsupport::TemporaryDirectory directory;
  for (const auto& [flag, value] : std::vector<std::pair<std::string, std::string>>{{"--monetary-fork-pin", "0"},
                                                                                     {"--monetary-fork-pin", "2147483648"},
                                                                                     {"--monetary-fork-pin", "12a"},
                                                                                     {"--reward-challenges", "yes"}}) {
    SCOPED_TRACE(flag + " " + value);
    auto status = testsupport::runProgram(
        KORVA_WALLET_DEV, {"serve", "--genesis", kGenesis, "--state-dir", (directory.path() / "state").string(), flag, value},
        20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
  }
}

TEST_F(WalletWithFork, ServesAForkCompanionsAccept) {
  Manifest manifest;
  ASSERT_TRUE(call("GET", ready.Origin + "/api/wallet/nodes/manifest", "", net::none, manifest));
  ASSERT_TRUE(manifest.MonetaryFork);
  EXPECT_EQ(manifest.MonetaryFork->ActivationPin, 20u);
  EXPECT_TRUE(manifest.MonetaryFork->Enabled);
  // The companion's own validation recomputes the policy id from the anchors.
  auto valid = validate(manifest, Settings{ready.Origin, kGenesis});
  EXPECT_TRUE(valid) << valid.error().text();
}

// A companion directory whose participant stored its Ed25519 peer key, as the substitute does.
struct ParticipantKey {
  explicit ParticipantKey(const fs::path& home) {
    crypto::Ed25519Seed seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(7 * i + 3);
    auto pair = crypto::ed25519KeyPair(seed);
    EXPECT_TRUE(pair);
    Bytes serialised{0x08, 0x01, 0x12, 0x40};
    serialised.insert(serialised.end(), seed.begin(), seed.end());
    serialised.insert(serialised.end(), pair->publicKey.begin(), pair->publicKey.end());
    fs::create_directory(home / ".korv3");
    fs::permissions(home / ".korv3", fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_TRUE(storage::privateFile(home / ".korv3" / "korvapk.json",
                                     R"({"korva-vesk-participant":")" + encoding::base58Encode(serialised) + "\"}"));
    Bytes identity{0x00, 0x24, 0x08, 0x01, 0x12, 0x20};
    identity.insert(identity.end(), pair->publicKey.begin(), pair->publicKey.end());
    peerId = encoding::base58Encode(identity);
  }
  std::string peerId;
};

TEST_F(WalletWithFork, AcceptsAHeartbeatTheCompanionSigned) {
  auto enrolled = enroll(mint().Invite.PairingToken);
  ASSERT_TRUE(enrolled);
  const std::string control = ready.Origin + "/api/wallet/nodes/control";
  const std::string heartbeat = ready.Origin + "/api/wallet/nodes/heartbeat";

  // No challenge before the service knows a head to name.
  Control answer;
  ASSERT_TRUE(call("GET", control, enrolled->Token, net::none, answer));
  EXPECT_FALSE(answer.RewardChallenge);
  ASSERT_TRUE(call("POST", heartbeat, enrolled->Token, Report{.Phase = "ready", .HeadNumber = "7", .HeadHash = kHeadHash},
                   net::none));
  ASSERT_TRUE(call("GET", control, enrolled->Token, net::none, answer));
  ASSERT_TRUE(answer.RewardChallenge);

  fs::path home = directory.path() / "companion";
  fs::create_directory(home);
  fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace);
  ParticipantKey key(home);
  pairing::Pairing pairing{enrolled->NodeID, enrolled->Token, enrolled->Manifest, ""};
  participant::NodeStatus status{.ChainID = 3133707, .GenesisHash = kGenesis, .HeadNumber = "7", .HeadHash = kHeadHash,
                                 .PeerCount = 1, .PeerID = key.peerId, .ProcessMemoryBytes = 1,
                                 .VersionString = "korva-vesk-preview-1"};
  const auto& c = *answer.RewardChallenge;
  std::optional<supervision::RewardChallenge> challenge =
      supervision::RewardChallenge{c.ChallengeID, c.Message, c.ExpiresAt, c.SignatureScheme};
  auto proof = supervision::signRewardHeartbeat(home, challenge, std::chrono::system_clock::now(), pairing, status,
                                                Settings{ready.Origin, kGenesis});
  ASSERT_TRUE(proof) << proof.error().text();
  Proof sent{proof->ChallengeID, proof->PublicKey, proof->Signature};
  ASSERT_TRUE(call("POST", heartbeat, enrolled->Token,
                   Report{.Phase = "ready", .HeadNumber = "7", .HeadHash = kHeadHash, .RewardProof = sent}, net::none));

  // The same proof again, in a report that names another head, is refused.
  ASSERT_TRUE(call("POST", heartbeat, enrolled->Token,
                   Report{.Phase = "ready", .HeadNumber = "8", .HeadHash = kHeadHash, .RewardProof = sent}, net::none));
  // A proof for a challenge issued to nobody is refused.
  Proof unknown = sent;
  unknown.ChallengeID = std::string(64, 'f');
  ASSERT_TRUE(call("POST", heartbeat, enrolled->Token,
                   Report{.Phase = "ready", .HeadNumber = "7", .HeadHash = kHeadHash, .RewardProof = unknown}, net::none));
  // A proof for a challenge that expired long ago is refused, even with a good signature.
  Challenge stale;
  ASSERT_TRUE(call("POST", ready.AdminUrl + "/admin/nodes/latest/reward-challenge", "",
                   ComposeAt{.IssuedAtMs = 1000}, stale));
  ASSERT_TRUE(call("POST", heartbeat, enrolled->Token,
                   Report{.Phase = "ready", .HeadNumber = "7", .HeadHash = kHeadHash, .RewardProof = sign(stale)}, net::none));

  std::vector<StoredReport> reports;
  ASSERT_TRUE(call("GET", ready.AdminUrl + "/admin/reports", "", net::none, reports));
  ASSERT_EQ(reports.size(), 5u);
  EXPECT_EQ(reports[1].RewardProofValid, true);
  EXPECT_EQ(reports[1].RewardPeerID, key.peerId);
  EXPECT_EQ(reports[2].RewardProofError, "the report's head is not the statement's head");
  EXPECT_EQ(reports[3].RewardProofError, "the challenge was not issued to this node");
  EXPECT_EQ(reports[4].RewardProofError, "the challenge had expired");
  for (std::size_t i = 2; i < reports.size(); ++i) EXPECT_EQ(reports[i].RewardProofValid, false);

  std::vector<StoredHeartbeat> accepted;
  ASSERT_TRUE(call("GET", ready.AdminUrl + "/admin/heartbeats", "", net::none, accepted));
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0].NodeID, enrolled->NodeID);
  EXPECT_EQ(accepted[0].ChallengeID, c.ChallengeID);
  EXPECT_EQ(accepted[0].PeerID, key.peerId);
  EXPECT_EQ(accepted[0].PublicKey, proof->PublicKey);
  EXPECT_EQ(accepted[0].HeadNumber, "7");
  auto fromFile = json::decode<StoredHeartbeat>(readText(stateDir / "heartbeats.jsonl"));
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(fromFile->PeerID, key.peerId);
  NodeView node;
  ASSERT_TRUE(call("GET", ready.AdminUrl + "/admin/nodes/latest", "", net::none, node));
  EXPECT_EQ(node.PeerID, key.peerId);
  EXPECT_EQ(node.AcceptedHeartbeats, 1);

  // Every control answer carries a fresh challenge while automatic challenges are on; off, none.
  Control next;
  ASSERT_TRUE(call("GET", control, enrolled->Token, net::none, next));
  ASSERT_TRUE(next.RewardChallenge);
  EXPECT_NE(next.RewardChallenge->ChallengeID, c.ChallengeID);
  ASSERT_TRUE(call("PUT", ready.AdminUrl + "/admin/reward-challenges", "", AutoChallenges{false}, net::none));
  ASSERT_TRUE(call("DELETE", ready.AdminUrl + "/admin/nodes/latest/reward-challenge", "", net::none, net::none));
  Control quiet;
  ASSERT_TRUE(call("GET", control, enrolled->Token, net::none, quiet));
  EXPECT_FALSE(quiet.RewardChallenge);
}

}  // namespace
}  // namespace korva::nettest
