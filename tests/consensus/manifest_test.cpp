/*
 * Checks the manifest rules by changing a manifest that passes them and looking at the outcome.
 * The validation table applies a case's change to the result of fullManifest and compares the
 * returned Status with the expected error; cases that break two rules at once pin down which is
 * applied first. The upgrade table does the same with a pair, the adopted and the fetched
 * manifest, while the JSON tests fix the written text and the way back. Cases share constants
 * only, as each iteration builds its manifests anew. A changed fork anchor needs repolicy wherever
 * a stale identifier would otherwise cause the failure.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "consensus/manifest.hpp"
#include "consensus/monetary_fork.hpp"
#include "consensus/valid_manifest.hpp"
#include "json/decode.hpp"
#include "json/encode.hpp"

namespace korva {
using namespace korva::consensus;
namespace {

using testing_manifest::kGenesis;
using testing_manifest::kSettings;

// The same text as BootstrapPeerID in validManifest. The JSON test expects it in the encoded
// output, so the two have to change together.
const std::string kPeer = "12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR";
// Well formed, with 0x and 64 digits, but equal to neither the genesis hash nor a fork anchor. It
// serves as another genesis, which fails, and as another fork parent, which passes once the policy
// identifier is recomputed.
const std::string kHash = "0x" + std::string(64, 'b');

// The same hash in upper-case digits, "0x" kept.
std::string upperCase(std::string hash) {
  // Starting at index 2 keeps the x of the prefix in lower case, so that a rejection comes from
  // the digits. The cast to unsigned char is needed because std::toupper is undefined for negative
  // values other than EOF, and plain char may be signed.
  for (std::size_t i = 2; i < hash.size(); ++i) hash[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(hash[i])));
  return hash;
}

// Every optional part present.
Manifest fullManifest() {
  // forkManifest brings the replay policy and the fork, so the probe is the one part left to add.
  Manifest m = testing_manifest::forkManifest();
  // The address mixes letter cases, which the probe rule accepts. The code hash has to be in lower
  // case: the table below rejects one of 64 upper-case B digits.
  m.Probe = Probe{"0x5FbDB2315678afecb367f032d93F642f64180aa3", kHash, "0x" + std::string(64, '0'), kHash};
  return m;
}

// Gives the fork the identifier that matches its anchors, after a test changed them.
void repolicy(Manifest& m) {
  // The fork has to be present, since the optional is dereferenced without a test. Without this
  // step a case such as pin 2^31-1 would fail on the stale identifier, and a rejected anchor would
  // prove nothing about the anchor's own rule.
  const MonetaryManifest& f = *m.MonetaryFork;
  // PolicyID() returns an empty string when Enabled is false, so a disabled fork comes out of this
  // without an identifier.
  m.MonetaryFork->PolicyID =
      MonetaryForkConfiguration{f.Enabled, f.ActivationPin, f.ParentHash, f.BalanceHash, f.Collector}.PolicyID();
}

using Change = std::function<void(Manifest&)>;

// An empty want stands for success. The ASSERT ends this helper only, so error() is not read from
// a successful status and the caller's loop still goes on to its next case.
void expectStatus(const Status& status, std::string_view want) {
  if (want.empty()) {
    EXPECT_TRUE(status) << status.error().text();
  } else {
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), want);
  }
}

// The groups follow the order of the rules: network, protocol, bootstrap peer, endpoints, probe,
// replay policy, fork. A case that breaks two of them expects the earlier error: gas limit 0 with
// an empty rendezvous gives kInvalidManifest, not kInvalidProtocol. Moving a check inside validate
// can therefore fail this test even if the same manifests are accepted as before.
TEST(ManifestValidate, AppliesItsRulesInOrder) {
  struct Case {
    const char* name;
    // Runs on a manifest with every optional part present, so a change may dereference Probe,
    // Replay and MonetaryFork without testing them.
    Change change;
    std::string_view want;  // empty: passes
  };
  // Limits are tested on both sides: a rendezvous of 20 or 100 characters passes, one of 19 or 101
  // fails. Cases about a missing prefix keep the total length: the probe address has 42
  // characters, substr(2) leaves 40 and the appended 00 makes 42 again, so a length check alone
  // would not catch it. The collector of 19 bytes is resized to 40 characters, which are 0x and 38
  // digits.
  const Case cases[] = {
      {"every part present", [](Manifest&) {}, ""},
      {"no optional part", [](Manifest& m) { m.Probe.reset(), m.Replay.reset(), m.MonetaryFork.reset(); }, ""},

      // the network itself
      {"version 2", [](Manifest& m) { m.Version = 2; }, kInvalidManifest},
      {"version 0", [](Manifest& m) { m.Version = 0; }, kInvalidManifest},
      {"another chain", [](Manifest& m) { m.ChainID = 3133708; }, kInvalidManifest},
      {"genesis in upper-case hex",
       [](Manifest& m) { m.GenesisHash = upperCase(kGenesis); },
       kInvalidManifest},
      {"another genesis", [](Manifest& m) { m.GenesisHash = kHash; }, kInvalidManifest},
      {"leader key with 0x", [](Manifest& m) { m.LeaderPublicKey = "0x" + m.LeaderPublicKey; }, kInvalidManifest},
      {"leader key in upper case", [](Manifest& m) { m.LeaderPublicKey[0] = 'D'; }, kInvalidManifest},
      {"leader key of 63 digits", [](Manifest& m) { m.LeaderPublicKey.pop_back(); }, kInvalidManifest},
      {"coinbase in mixed case", [](Manifest& m) { m.CoinbaseAddress = "0x5FbDB2315678afecb367f032d93F642f64180aa3"; },
       ""},
      {"coinbase with 0X", [](Manifest& m) { m.CoinbaseAddress[1] = 'X'; }, kInvalidManifest},
      {"coinbase of 41 digits", [](Manifest& m) { m.CoinbaseAddress += "0"; }, kInvalidManifest},
      {"gas limit plus one", [](Manifest& m) { m.GasLimit = 10000001; }, kInvalidManifest},
      {"gas limit before protocol", [](Manifest& m) { m.GasLimit = 0, m.Rendezvous = ""; }, kInvalidManifest},

      // the peer-to-peer protocol
      {"rendezvous of 19", [](Manifest& m) { m.Rendezvous = std::string(19, 'a'); }, kInvalidProtocol},
      {"rendezvous of 20", [](Manifest& m) { m.Rendezvous = std::string(20, 'a'); }, ""},
      {"rendezvous of 100", [](Manifest& m) { m.Rendezvous = std::string(100, '-'); }, ""},
      {"rendezvous of 101", [](Manifest& m) { m.Rendezvous = std::string(101, '9'); }, kInvalidProtocol},
      {"rendezvous with an upper-case letter", [](Manifest& m) { m.Rendezvous = "korva-Private-rendezvous"; },
       kInvalidProtocol},
      {"rendezvous with _", [](Manifest& m) { m.Rendezvous = "korva_private_rendezvous"; }, kInvalidProtocol},
      {"rendezvous with a line break", [](Manifest& m) { m.Rendezvous += "\n"; }, kInvalidProtocol},
      {"rendezvous with a non-ASCII letter", [](Manifest& m) { m.Rendezvous += "\xc3\xa9"; }, kInvalidProtocol},
      {"empty rendezvous", [](Manifest& m) { m.Rendezvous = ""; }, kInvalidProtocol},
      {"protocol of another version", [](Manifest& m) { m.ProtocolID = "/korva-capped/3133707/1.0.1"; },
       kInvalidProtocol},
      {"protocol with a trailing slash", [](Manifest& m) { m.ProtocolID += "/"; }, kInvalidProtocol},
      {"protocol before the bootstrap peer", [](Manifest& m) { m.ProtocolID = "", m.BootstrapPeerID = ""; },
       kInvalidProtocol},

      // the bootstrap peer
      {"empty bootstrap peer", [](Manifest& m) { m.BootstrapPeerID = ""; }, kInvalidBootstrapPeer},
      {"bootstrap peer as a sha2-256 multihash",
       [](Manifest& m) { m.BootstrapPeerID = "QmQaY8Q6ZpD5w1BD9LMCKpKgDiNFR7nEENdbaiTmPVMY8V"; }, ""},
      {"bootstrap peer as a base36 CID",
       [](Manifest& m) { m.BootstrapPeerID = "k51qzi5uqu5dh0g043t2qucmnpz32rnoakvsp03dcxv0ffr6utkxmrscgz3qni"; }, ""},
      {"bootstrap peer as a dag-pb CID",
       [](Manifest& m) { m.BootstrapPeerID = "bafyaajaiaejcaikgcblurbeiu4mqjojsxc6sfwk4ifeiphmb75ivc7rftqchjlfo"; },
       kInvalidBootstrapPeer},
      {"bootstrap peer cut short", [](Manifest& m) { m.BootstrapPeerID.pop_back(); }, kInvalidBootstrapPeer},
      {"bootstrap peer before endpoints", [](Manifest& m) { m.BootstrapPeerID = "x", m.ControlURL = ""; },
       kInvalidBootstrapPeer},

      // the wallet service's endpoints, byte for byte
      {"control with a trailing slash, later rules broken too",
       [](Manifest& m) {
         m.ControlURL += "/";
         // These three changes would give kInvalidProbe, kInvalidReplayPolicy and
         // kInvalidMonetaryFork if the endpoints were not checked before them. The expected
         // kUnapprovedEndpoint places the endpoint rule ahead of all three.
         m.Probe->CodeHash = "";
         m.Replay->MaxReplayPins = 256;
         m.MonetaryFork->Enabled = false;
       },
       kUnapprovedEndpoint},
      {"relay over https", [](Manifest& m) { m.RelayURL = "https://wallet.test.example/api/wallet/nodes/relay"; },
       kUnapprovedEndpoint},
      {"relay with a trailing slash", [](Manifest& m) { m.RelayURL += "/"; }, kUnapprovedEndpoint},
      {"heartbeat with an explicit port",
       [](Manifest& m) { m.TelemetryURL = "https://wallet.test.example:443/api/wallet/nodes/heartbeat"; },
       kUnapprovedEndpoint},
      {"control with an upper-case host",
       [](Manifest& m) { m.ControlURL = "https://Wallet.test.example/api/wallet/nodes/control"; }, kUnapprovedEndpoint},
      {"heartbeat and control swapped", [](Manifest& m) { std::swap(m.TelemetryURL, m.ControlURL); },
       kUnapprovedEndpoint},

      // the contract-state probe
      {"no probe", [](Manifest& m) { m.Probe.reset(); }, ""},
      {"probe address in mixed case",
       [](Manifest& m) { m.Probe->Address = "0x5fbdb2315678AFECB367f032d93f642f64180aa3"; }, ""},
      {"probe code hash in upper case", [](Manifest& m) { m.Probe->CodeHash = "0x" + std::string(64, 'B'); },
       kInvalidProbe},
      {"probe address without 0x", [](Manifest& m) { m.Probe->Address = m.Probe->Address.substr(2) + "00"; },
       kInvalidProbe},
      {"probe slot without 0x", [](Manifest& m) { m.Probe->StorageSlot = std::string(66, '0'); }, kInvalidProbe},
      {"probe value of 63 digits", [](Manifest& m) { m.Probe->StorageValue.pop_back(); }, kInvalidProbe},
      {"empty probe", [](Manifest& m) { m.Probe = korva::Probe{}; }, kInvalidProbe},
      {"probe before the replay policy", [](Manifest& m) { m.Probe->CodeHash = "", m.Replay->Version = 2; },
       kInvalidProbe},

      // the replay policy
      {"replay without a fork", [](Manifest& m) { m.MonetaryFork.reset(); }, ""},
      {"replay of 256 pins, before the fork",
       [](Manifest& m) { m.Replay->MaxReplayPins = 256, m.MonetaryFork->Enabled = false; }, kInvalidReplayPolicy},
      {"replay version 2", [](Manifest& m) { m.Replay->Version = 2; }, kInvalidReplayPolicy},
      {"replay without paged sync", [](Manifest& m) { m.Replay->PagedSync = false; }, kInvalidReplayPolicy},
      {"replay one byte short", [](Manifest& m) { m.Replay->MaxReplayBytes = 8388607; }, kInvalidReplayPolicy},
      {"empty replay", [](Manifest& m) { m.Replay = ReplayManifest{}; }, kInvalidReplayPolicy},

      // and the monetary fork
      {"fork without replay", [](Manifest& m) { m.Replay.reset(); }, kInvalidMonetaryFork},
      {"fork disabled", [](Manifest& m) { m.MonetaryFork->Enabled = false; }, kInvalidMonetaryFork},
      {"fork disabled and empty", [](Manifest& m) { m.MonetaryFork = MonetaryManifest{}; }, kInvalidMonetaryFork},
      {"fork at pin 0", [](Manifest& m) { m.MonetaryFork->ActivationPin = 0, repolicy(m); }, kInvalidMonetaryFork},
      {"fork at pin 2^31", [](Manifest& m) { m.MonetaryFork->ActivationPin = 2147483648, repolicy(m); },
       kInvalidMonetaryFork},
      {"fork at pin 2^31-1", [](Manifest& m) { m.MonetaryFork->ActivationPin = 2147483647, repolicy(m); }, ""},
      {"fork with a zero collector",
       [](Manifest& m) { m.MonetaryFork->Collector = "0x" + std::string(40, '0'), repolicy(m); }, kInvalidMonetaryFork},
      {"fork with an upper-case letter in the collector",
       [](Manifest& m) { m.MonetaryFork->Collector = "0xA1b2c3d4e5f60718293a4b5c6d7e8f9012345678", repolicy(m); },
       kInvalidMonetaryFork},
      {"fork with a collector of 19 bytes", [](Manifest& m) { m.MonetaryFork->Collector.resize(40), repolicy(m); },
       kInvalidMonetaryFork},
      {"fork with an upper-case parent",
       [](Manifest& m) {
         // The same parent hash with six digits in upper case. MonetaryForkConfiguration::Validate
         // accepts upper-case anchors, but a manifest has to carry them in lower case.
         m.MonetaryFork->ParentHash = "0x0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";
         // PolicyID() ignores letter case, so this gives the identifier the manifest already had.
         // The failure is thus down to the letters of the parent and not to a mismatch.
         repolicy(m);
       },
       kInvalidMonetaryFork},
      {"fork with a balance without 0x",
       [](Manifest& m) { m.MonetaryFork->BalanceHash = m.MonetaryFork->BalanceHash.substr(2) + "00", repolicy(m); },
       kInvalidMonetaryFork},
      {"fork with another parent, policy recomputed",
       [](Manifest& m) { m.MonetaryFork->ParentHash = kHash, repolicy(m); }, ""},
      {"fork with another parent, policy kept", [](Manifest& m) { m.MonetaryFork->ParentHash = kHash; },
       kInvalidMonetaryFork},
      {"fork with the policy in upper case",
       [](Manifest& m) {
         // The right 32 bytes in the wrong letter case. The identifier in a manifest has to be the
         // lower-case text that PolicyID() returns.
         m.MonetaryFork->PolicyID = "0xA9F1CDC08D008E02C2EE3B20C9877D284913AA114058E335280CD7ABC91BAEDF";
       },
       kInvalidMonetaryFork},
      {"fork without a policy", [](Manifest& m) { m.MonetaryFork->PolicyID = ""; }, kInvalidMonetaryFork},
  };
  for (const auto& c : cases) {
    // Adds the case name to failures reported during this iteration, which would otherwise point
    // only at a line inside expectStatus.
    SCOPED_TRACE(c.name);
    // Built anew for each case, because a part reset by an earlier change would leave a later one
    // dereferencing an empty optional.
    Manifest manifest = fullManifest();
    c.change(manifest);
    expectStatus(validate(manifest, kSettings), c.want);
  }
}

// The approved endpoints follow from the wallet origin in the settings, port included, so one and
// the same manifest is valid under one origin and rejected under another.
TEST(ManifestValidate, EndpointsFollowTheWalletOrigin) {
  // Keeps the same genesis hash. With another one validation would stop at kInvalidManifest before
  // it came to the endpoints.
  const Settings withPort{"https://127.0.0.1:47443", kGenesis};
  Manifest manifest = fullManifest();
  // Written out instead of taken from withPort.relayUrl(), so the derivation is checked against
  // fixed text. The relay uses wss where the origin says https, and port 47443 carries over to all
  // three endpoints.
  manifest.RelayURL = "wss://127.0.0.1:47443/api/wallet/nodes/relay";
  manifest.TelemetryURL = "https://127.0.0.1:47443/api/wallet/nodes/heartbeat";
  manifest.ControlURL = "https://127.0.0.1:47443/api/wallet/nodes/control";
  EXPECT_TRUE(validate(manifest, withPort));
  // The two crossed pairs fail alike: a port that the origin lacks is refused, and so is a missing
  // port that the origin has.
  expectStatus(validate(manifest, kSettings), kUnapprovedEndpoint);
  expectStatus(validate(fullManifest(), withPort), kUnapprovedEndpoint);
}

// Compares the whole text, so member names, their order, the lack of spaces and the unquoted
// numbers are all fixed by it.
TEST(ManifestJson, WritesMembersInFieldOrderAndLeavesAbsentPartsOut) {
  Manifest manifest = fullManifest();
  // Dropping the probe and the fork but keeping the replay policy shows both outcomes in one text:
  // a present part is written as a nested object, while an absent one leaves no key behind, not
  // even with null.
  manifest.Probe.reset();
  manifest.MonetaryFork.reset();
  EXPECT_EQ(json::encode(manifest),
            R"({"version":1,"chainId":3133707,"genesisHash":")" + kGenesis +
                R"(","leaderPublicKey":"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",)"
                R"("coinbaseAddress":"0x00000000000000000000000000000000000000c0","gasLimit":10000000,)"
                R"("rendezvous":"korva-private-rendezvous","protocolId":"/korva-capped/3133707/1.0.0",)"
                R"("bootstrapPeerId":")" +
                kPeer +
                R"(",)"
                R"("relayUrl":"wss://wallet.test.example/api/wallet/nodes/relay",)"
                R"("telemetryUrl":"https://wallet.test.example/api/wallet/nodes/heartbeat",)"
                R"("controlUrl":"https://wallet.test.example/api/wallet/nodes/control",)"
                R"("replay":{"version":1,"pagedSync":true,"maxReplayPins":512,"maxReplayBytes":8388608}})");
}

TEST(ManifestJson, RoundTripsAndReadsANullProbeAsAbsent) {
  const Manifest full = fullManifest();
  const std::string text = json::encode(full);
  // These two searches check what the round trip cannot: a key misspelt in the same way by encoder
  // and decoder would still give an equal manifest. The address also has to keep its mixed letter
  // case.
  EXPECT_NE(text.find(R"("probe":{"address":"0x5FbDB2315678afecb367f032d93F642f64180aa3","codeHash":)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("monetaryFork":{"enabled":true,"activationPin":4096,"parentHash":)"), std::string::npos);
  auto back = json::decode<Manifest>(text);
  // Stops the test on a decoding error, since the dereference below needs a value.
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, full);

  Manifest withoutProbe = full;
  withoutProbe.Probe.reset();
  std::string nullProbe = json::encode(withoutProbe);
  // The encoder leaves an absent part out, so the null member is spliced in by hand. size() - 1 is
  // the position of the closing brace, which ends up after the new member, and the leading comma
  // is needed because other members come before it.
  nullProbe.insert(nullProbe.size() - 1, R"(,"probe":null)");
  auto decoded = json::decode<Manifest>(nullProbe);
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_FALSE(decoded->Probe);
  // The replay policy and the fork are still present, so the null probe must not upset the reading
  // of the other parts either.
  EXPECT_TRUE(validate(*decoded, kSettings));
}

// The fetched manifest is validated first and compared with the adopted one only if it passes.
// Removing both the fork and the replay policy reports the fork, hence the fork is compared before
// the policy. A difference outside these two parts gives kManifestReplaced.
TEST(ManifestUpgrade, OnlyAddsAReplayPolicyOrAMonetaryFork) {
  struct Case {
    const char* name;
    // The two changes apply to separate full manifests, so a part is added by removing it from the
    // adopted side and leaving the fetched side alone.
    Change adopted;
    Change fetched;
    std::string_view want;  // empty: accepted
  };
  const auto none = [](Manifest&) {};
  const auto noFork = [](Manifest& m) { m.MonetaryFork.reset(); };
  // A replay policy may stand without a fork, but a fork without a replay policy is invalid. To
  // get a valid manifest with no replay policy, both have to go.
  const auto neither = [](Manifest& m) { m.MonetaryFork.reset(), m.Replay.reset(); };
  // The move to pin 5000 goes with repolicy so that the fetched manifest is valid and the
  // comparison is reached; without it the result would be kInvalidMonetaryFork. A coinbase ending
  // in C0 instead of c0 is valid by itself but still counts as replaced, so the comparison is on
  // the text and not on the address it denotes.
  const Case cases[] = {
      {"unchanged", none, none, ""},
      {"unchanged without optional parts", neither, neither, ""},
      {"replay policy added", neither, noFork, ""},
      {"replay policy and fork added", neither, none, ""},
      {"fork added beside the adopted replay policy", noFork, none, ""},

      {"replay policy removed", noFork, neither, kReplayPolicyChanged},
      {"replay policy changed: the fetched manifest is invalid first", noFork,
       [](Manifest& m) { m.MonetaryFork.reset(), m.Replay->MaxReplayPins = 256; }, kInvalidReplayPolicy},
      {"fork removed", none, noFork, kMonetaryForkChanged},
      {"fork and replay policy removed: the fork is compared first", none, neither, kMonetaryForkChanged},
      {"fork moved to another pin", none, [](Manifest& m) { m.MonetaryFork->ActivationPin = 5000, repolicy(m); },
       kMonetaryForkChanged},
      {"fork anchors in another letter case", none,
       [](Manifest& m) {
         // The identifier need not be recomputed, since it does not depend on letter case.
         // Validation refuses the upper-case digits before the forks are compared, hence no
         // kMonetaryForkChanged.
         m.MonetaryFork->ParentHash = "0x0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";
       },
       kInvalidMonetaryFork},
      {"replay policy removed under the adopted fork: invalid first", none, [](Manifest& m) { m.Replay.reset(); },
       kInvalidMonetaryFork},

      {"bootstrap peer changed", none,
       [](Manifest& m) { m.BootstrapPeerID = "QmQaY8Q6ZpD5w1BD9LMCKpKgDiNFR7nEENdbaiTmPVMY8V"; }, kManifestReplaced},
      {"bootstrap peer written in another form", none,
       [](Manifest& m) { m.BootstrapPeerID = "k51qzi5uqu5dh0g043t2qucmnpz32rnoakvsp03dcxv0ffr6utkxmrscgz3qni"; },
       kManifestReplaced},
      {"probe added", [](Manifest& m) { m.Probe.reset(); }, none, kManifestReplaced},
      {"probe removed", none, [](Manifest& m) { m.Probe.reset(); }, kManifestReplaced},
      {"probe value changed", none, [](Manifest& m) { m.Probe->StorageValue = "0x" + std::string(64, 'c'); },
       kManifestReplaced},
      {"rendezvous changed", none, [](Manifest& m) { m.Rendezvous = "another-korva-rendezvous"; }, kManifestReplaced},
      {"coinbase in another letter case", none,
       [](Manifest& m) { m.CoinbaseAddress = "0x00000000000000000000000000000000000000C0"; }, kManifestReplaced},
      {"replay policy added with another change", neither,
       [](Manifest& m) { m.MonetaryFork.reset(), m.Rendezvous += "-2"; }, kManifestReplaced},
      {"leader key changed under no fork", neither,
       [](Manifest& m) { m.MonetaryFork.reset(), m.Replay.reset(), m.LeaderPublicKey = std::string(64, 'e'); },
       kManifestReplaced},

      {"fetched manifest invalid", none, [](Manifest& m) { m.GasLimit = 1; }, kInvalidManifest},
      {"fetched manifest invalid and changed", none,
       [](Manifest& m) { m.ControlURL += "/", m.BootstrapPeerID = "QmQaY8Q6ZpD5w1BD9LMCKpKgDiNFR7nEENdbaiTmPVMY8V"; },
       kUnapprovedEndpoint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides start out equal, so the differences are just those the two changes make.
    Manifest adopted = fullManifest();
    Manifest fetched = fullManifest();
    c.adopted(adopted);
    c.fetched(fetched);
    // The argument order matters: swapped, an added fork would look like a removed one and give
    // kMonetaryForkChanged.
    expectStatus(verifyManifestUpgrade(adopted, fetched, kSettings), c.want);
  }
}

}  // namespace
}  // namespace korva
