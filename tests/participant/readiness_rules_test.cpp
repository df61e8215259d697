// The checks of a readiness verification as pure functions: status, height, storage slot, monetary policy.
#include <gtest/gtest.h>

#include <functional>

#include "participant/manifests.hpp"
#include "participant/monetary_readiness.hpp"
#include "participant/readiness.hpp"

namespace korva::participant {
namespace {

using participanttest::forkManifest;
using participanttest::kHeadHash;
using participanttest::validManifest;

// An empty `want` stands for a pass; otherwise the error text has to equal `want` exactly. The
// ASSERT keeps error() from being read on a success, but it returns from this helper only, so the
// calling loop goes on to its next case.
void expectVerdict(const Status& status, std::string_view want) {
  if (want.empty()) {
    EXPECT_TRUE(status) << status.error().text();
  } else {
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), want);
  }
}

// The baseline that the cases below alter. Its chain, genesis and head hash are the same values
// policyAt() puts in its answer, so an unaltered pair agrees.
NodeStatus readyStatus() {
  return {.ChainID = 3133707,
          .GenesisHash = participanttest::kGenesis,
          .HeadNumber = "4096",
          .HeadHash = kHeadHash,
          .PeerCount = 1,
          .PeerID = "12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR",
          .ProcessMemoryBytes = 1 << 20,
          .VersionString = "korva-vesk-preview-1"};
}

TEST(CheckIdentityAndPeers, NeedsTheExactVersionChainGenesisAHeadHashAndAPeer) {
  struct Case {
    const char* name;
    std::function<void(NodeStatus&)> change;
    std::string_view want;
  };
  // Apart from the two passing rows, each row breaks a single field, so a refusal can be traced to
  // it. The upper-case head hash keeps the right length and fails on its letters alone, while the
  // short one keeps valid digits and fails on having 63 of them. The added line break shows that
  // the version is compared without trimming.
  const Case cases[] = {
      {"ready", [](NodeStatus&) {}, ""},
      {"many peers", [](NodeStatus& s) { s.PeerCount = 40; }, ""},
      {"version differs in one character", [](NodeStatus& s) { s.VersionString = "korva-vesk-preview-2"; }, kIdentityOrPeersDiffer},
      {"version with a line break", [](NodeStatus& s) { s.VersionString += "\n"; }, kIdentityOrPeersDiffer},
      {"other chain", [](NodeStatus& s) { s.ChainID = 1; }, kIdentityOrPeersDiffer},
      {"genesis in upper case", [](NodeStatus& s) { s.GenesisHash[5] = 'D'; }, kIdentityOrPeersDiffer},
      {"head hash in upper case", [](NodeStatus& s) { s.HeadHash = "0x" + std::string(64, 'A'); }, kIdentityOrPeersDiffer},
      {"head hash short", [](NodeStatus& s) { s.HeadHash.pop_back(); }, kIdentityOrPeersDiffer},
      {"no peers", [](NodeStatus& s) { s.PeerCount = 0; }, kIdentityOrPeersDiffer},
      {"negative peers", [](NodeStatus& s) { s.PeerCount = -1; }, kIdentityOrPeersDiffer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that one case's change cannot make the next one fail.
    NodeStatus status = readyStatus();
    c.change(status);
    expectVerdict(checkIdentityAndPeers(status, validManifest()), c.want);
  }
}

TEST(CheckHeight, ReadsDecimalDigitsWithinThePreviewLimit) {
  struct Case {
    std::string headNumber;
    bool replay;
    bool passes;
  };
  // Without replay the last accepted height is 511; with replay it is 2147483647, which is 2^31 -
  // 1. 18446744073709551615 still fits in 64 bits and is merely too high, but 18446744073709551616
  // does not fit and must not wrap round to an acceptable 0. The malformed numbers run with
  // replay, under the wider limit, so that their form and not their size is what gets them
  // refused. Leading zeros are allowed, as 000511 shows.
  const Case cases[] = {
      {"0", false, true},          {"511", false, true},         {"512", false, false},
      {"000511", false, true},     {"2147483647", true, true},   {"2147483648", true, false},
      {"18446744073709551615", true, false}, {"18446744073709551616", true, false},
      {"", true, false},           {"-1", true, false},          {"0x10", true, false},
      {"+5", true, false},         {" 5", true, false},          {"5 ", true, false},
      {"1e3", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headNumber + (c.replay ? " with replay" : " without replay"));
    expectVerdict(checkHeight(c.headNumber, c.replay), c.passes ? "" : kHeightExceeds);
  }
}

TEST(StorageQuantity, DropsThePrefixAndLeadingZeros) {
  struct Case {
    std::string slot;
    std::string want;
  };
  // The prefix goes first, then the zeros, and an empty rest becomes a single 0: "0x00ab" turns
  // into "00ab", then "ab", then "0xab". In "0X00Ab" only the first 0 is dropped, because the X
  // ends the run of zeros. Letters keep their case, so a caller comparing the result as text has
  // to mind it.
  const Case cases[] = {
      {"0x" + std::string(63, '0') + "5", "0x5"},
      {"0x" + std::string(64, '0'), "0x0"},
      {"0x00ab", "0xab"},
      {"", "0x0"},
      {"0x", "0x0"},
      {"0", "0x0"},
      {"0X00Ab", "0xX00Ab"},  // only a lower-case x is a prefix; nothing is validated
      {"00AB", "0xAB"},
      {"x", "0xx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(storageQuantity(c.slot), c.want);
  }
}

// A policy that matches forkManifest() at head `number` with the regime that belongs there.
MonetaryPolicyAnswer policyAt(std::uint64_t number) {
  // Held by value, so the fields used below do not depend on the lifetime of the manifest that
  // forkManifest() returns.
  const consensus::MonetaryManifest fork = *forkManifest().MonetaryFork;
  // The pin itself already belongs to the new regime: 4096 is forked, 4095 is not.
  const bool forked = number >= fork.ActivationPin;
  // The regime shows in Active, the decimals and the fee alone. Enabled, the pin, the hashes and
  // the policy id are the same on both sides, since a node has to know of the fork before it takes
  // effect.
  return {.Error = {},
          .Result = {.Version = 1,
                     .ChainID = 3133707,
                     .GenesisHash = participanttest::kGenesis,
                     .NativeDecimals = forked ? 6 : 0,
                     .CommittedHead = {.Number = number, .Hash = kHeadHash},
                     .Activation = {.Enabled = true,
                                    .Active = forked,
                                    .ActivationPin = fork.ActivationPin,
                                    .ParentHash = fork.ParentHash,
                                    .BalanceHash = fork.BalanceHash,
                                    .PolicyID = fork.PolicyID},
                     .Fee = forked ? PolicyFee{"flat", "500000", fork.Collector} : PolicyFee{"legacy-gas", "", ""}}};
}

TEST(CheckMonetaryPolicy, ComparesTheReplayAndTheRegime) {
  struct Case {
    const char* name;
    std::uint64_t number;
    // Takes both sides, because some rows move the status away from an otherwise correct answer.
    std::function<void(MonetaryPolicyAnswer&, NodeStatus&)> change;
    std::string_view want;
  };
  using A = MonetaryPolicyAnswer;
  using S = NodeStatus;
  // Two verdicts are told apart. An answer that does not belong to this manifest and head
  // (version, error, chain, genesis, committed head, activation data) is
  // kMonetaryPolicyNotReplayed; one that does, but shows the wrong regime in Active, decimals or
  // fee, is kFeePolicyDiffers. The regime follows from the height and the pin, not from the
  // answer's own Active flag. Amounts and heights are compared as text: "0500000" is refused
  // although it equals 500000, and "00" does not match 0, although checkHeight accepts leading
  // zeros.
  const Case cases[] = {
      {"one below the pin", 4095, [](A&, S&) {}, ""},
      {"at the pin", 4096, [](A&, S&) {}, ""},
      {"far after the pin", 900000, [](A&, S&) {}, ""},
      {"at the pin but not active", 4096, [](A& a, S&) { a.Result.Activation.Active = false; }, kFeePolicyDiffers},
      {"below the pin but active", 4095, [](A& a, S&) { a.Result.Activation.Active = true; }, kFeePolicyDiffers},
      {"fee of 5000", 4096, [](A& a, S&) { a.Result.Fee.AmountUnits = "5000"; }, kFeePolicyDiffers},
      {"fee of 0500000", 4096, [](A& a, S&) { a.Result.Fee.AmountUnits = "0500000"; }, kFeePolicyDiffers},
      {"kind legacy after the pin", 4096, [](A& a, S&) { a.Result.Fee.Kind = "legacy-gas"; }, kFeePolicyDiffers},
      {"decimals 18 after the pin", 4096, [](A& a, S&) { a.Result.NativeDecimals = 18; }, kFeePolicyDiffers},
      {"collector in upper case", 4096,
       [](A& a, S&) { a.Result.Fee.Collector = "0xA1B2C3D4E5F60718293A4B5C6D7E8F9012345678"; }, kFeePolicyDiffers},
      {"decimals 6 before the pin", 4095, [](A& a, S&) { a.Result.NativeDecimals = 6; }, kFeePolicyDiffers},
      {"amount before the pin", 4095, [](A& a, S&) { a.Result.Fee.AmountUnits = "0"; }, kFeePolicyDiffers},
      {"collector before the pin", 4095,
       [](A& a, S&) { a.Result.Fee.Collector = forkManifest().MonetaryFork->Collector; }, kFeePolicyDiffers},
      {"version 2", 4096, [](A& a, S&) { a.Result.Version = 2; }, kMonetaryPolicyNotReplayed},
      {"error object", 4096,
       [](A& a, S&) { a.Error.node = json::Node{.kind = json::Node::Kind::object}; }, kMonetaryPolicyNotReplayed},
      {"error null", 4096, [](A& a, S&) { a.Error.node = json::Node{}; }, ""},
      {"other chain", 4096, [](A& a, S&) { a.Result.ChainID = 3133708; }, kMonetaryPolicyNotReplayed},
      {"other genesis", 4096, [](A& a, S&) { a.Result.GenesisHash = "0x" + std::string(64, '0'); }, kMonetaryPolicyNotReplayed},
      {"head moved between the reads", 4096,
       [](A& a, S&) { a.Result.CommittedHead.Hash = "0x" + std::string(64, 'f'); }, kMonetaryPolicyNotReplayed},
      {"number 0 against 0", 0, [](A&, S& s) { s.HeadNumber = "0"; }, ""},
      {"number 0 against 00", 0, [](A&, S& s) { s.HeadNumber = "00"; }, kMonetaryPolicyNotReplayed},
      {"number against another height", 4096, [](A&, S& s) { s.HeadNumber = "4097"; }, kMonetaryPolicyNotReplayed},
      {"not enabled", 4096, [](A& a, S&) { a.Result.Activation.Enabled = false; }, kMonetaryPolicyNotReplayed},
      {"other policy id", 4096, [](A& a, S&) { a.Result.Activation.PolicyID[3] = 'F'; }, kMonetaryPolicyNotReplayed},
      {"other pin", 4096, [](A& a, S&) { a.Result.Activation.ActivationPin = 4095; }, kMonetaryPolicyNotReplayed},
      {"other parent", 4096, [](A& a, S&) { a.Result.Activation.ParentHash.clear(); }, kMonetaryPolicyNotReplayed},
      {"other balance", 4096, [](A& a, S&) { a.Result.Activation.BalanceHash[2] = 'F'; }, kMonetaryPolicyNotReplayed},
  };
  const consensus::Manifest manifest = forkManifest();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonetaryPolicyAnswer answer = policyAt(c.number);
    NodeStatus status = readyStatus();
    // readyStatus() reports 4096, so without this line the cases at 4095, 900000 and 0 would fail
    // on the height before their own point was tested.
    status.HeadNumber = std::to_string(c.number);
    // Has to come after the height is set, or the rows that put "00" or "4097" there would be
    // overwritten.
    c.change(answer, status);
    expectVerdict(checkMonetaryPolicy(answer, *manifest.MonetaryFork, manifest, status), c.want);
  }
}

}  // namespace
}  // namespace korva::participant
