/*
 * Checks a fork configuration on its own, apart from a manifest: what Validate accepts and what
 * PolicyID makes of it. The tests mostly start from enabledFork, which is valid, and change what
 * they are about. The identifier is the SHA-256 of the text from policyRecordText, so both are
 * held against fixed values, and further tests show what the identifier depends on and what it
 * ignores. Upper-case anchors are accepted here, in contrast to the manifest rules.
 */
#include <gtest/gtest.h>

#include <functional>

#include "consensus/monetary_fork.hpp"
#include "consensus/valid_manifest.hpp"
#include "core/patterns.hpp"
#include "core/settings.hpp"

namespace korva {
using namespace korva::consensus;
namespace {

// The three anchors also appear in forkManifest, and the fixed records and digests below are
// derived from them. Changing one means recomputing the digests.
const std::string kParent = "0x0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kBalance = "0xfedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
const std::string kCollector = "0xa1b2c3d4e5f60718293a4b5c6d7e8f9012345678";
using testing_manifest::kGenesis;
// Written without 0x. Validate takes the key with or without that prefix, though not with 0X.
const std::string kLeader = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

std::string upper(std::string text) {
  for (char& c : text) {
    // Only a to f are changed, so the x of a prefix would stay as it is, unlike with std::toupper.
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

MonetaryForkConfiguration enabledFork() {
  return {
      .Enabled = true, .ActivationPin = 4096, .ParentHash = kParent, .BalanceHash = kBalance, .Collector = kCollector};
}

// A disabled fork is settled first: it passes only when empty, whatever the chain, genesis and
// leader are. Then come chain and pin, and last the anchors together with genesis and leader. The
// case with chain 1 and an empty collector expects kForkChainOrPin and so fixes that order.
TEST(MonetaryForkValidate, FollowsItsRulesInOrder) {
  struct Case {
    const char* name;
    std::function<void(MonetaryForkConfiguration&)> change;
    std::string_view want;  // empty: passes
    // These defaults pass, so a case gives them only when it needs others. They are positional: to
    // set the leader, a case has to spell out the chain and the genesis first.
    std::uint64_t chainId = kChainId;
    std::string genesis = kGenesis;
    std::string leader = kLeader;
  };
  // Resets the whole configuration, so a case that sets a single field has to call this first. The
  // other way round the field would be wiped and the fork would pass as empty.
  const auto disable = [](MonetaryForkConfiguration& f) { f = MonetaryForkConfiguration{}; };
  // Cut lengths count the prefix. The parent has 66 characters, so substr(0, 65) leaves 63 digits
  // and substr(0, 64) leaves 62, an even count but one byte short. The collector has 42, and
  // substr(0, 40) leaves 38 digits, or 19 bytes. Pins 1 and 2147483647 pass, while 0 and
  // 2147483648 fail.
  const Case cases[] = {
      {"enabled and anchored", [](auto&) {}, ""},
      {"disabled and empty", disable, ""},
      {"disabled: nothing else is looked at", disable, "", 1, "", ""},
      {"disabled with a collector",
       [&](auto& f) {
         disable(f);
         f.Collector = kCollector;
       },
       kDisabledForkPartial},
      {"disabled with a pin",
       [&](auto& f) {
         disable(f);
         f.ActivationPin = 1;
       },
       kDisabledForkPartial},
      {"disabled with a parent",
       [&](auto& f) {
         disable(f);
         f.ParentHash = kParent;
       },
       kDisabledForkPartial},
      {"disabled with a balance",
       [&](auto& f) {
         disable(f);
         f.BalanceHash = kBalance;
       },
       kDisabledForkPartial},
      {"disabled with every anchor", [](auto& f) { f.Enabled = false; }, kDisabledForkPartial},

      {"another chain", [](auto&) {}, kForkChainOrPin, 1},
      {"pin 0", [](auto& f) { f.ActivationPin = 0; }, kForkChainOrPin},
      {"pin 2^31", [](auto& f) { f.ActivationPin = 2147483648; }, kForkChainOrPin},
      {"pin 2^32-1", [](auto& f) { f.ActivationPin = 4294967295; }, kForkChainOrPin},
      {"pin 2^31-1", [](auto& f) { f.ActivationPin = 2147483647; }, ""},
      {"pin 1", [](auto& f) { f.ActivationPin = 1; }, ""},
      {"chain before anchors", [](auto& f) { f.Collector = ""; }, kForkChainOrPin, 1},

      {"genesis without 0x", [](auto&) {}, kForkAnchors, kChainId, kGenesis.substr(2)},
      {"genesis with 0X", [](auto&) {}, kForkAnchors, kChainId, "0X" + kGenesis.substr(2)},
      {"genesis in upper-case hex", [](auto&) {}, "", kChainId, "0x" + upper(kGenesis.substr(2))},
      {"genesis of 31 bytes", [](auto&) {}, kForkAnchors, kChainId, kGenesis.substr(0, 64)},
      {"leader with 0x", [](auto&) {}, "", kChainId, kGenesis, "0x" + kLeader},
      {"leader in upper-case hex", [](auto&) {}, "", kChainId, kGenesis, upper(kLeader)},
      {"leader of 63 digits", [](auto&) {}, kForkAnchors, kChainId, kGenesis, kLeader.substr(1)},
      {"leader with 0X", [](auto&) {}, kForkAnchors, kChainId, kGenesis, "0X" + kLeader},
      {"leader empty", [](auto&) {}, kForkAnchors, kChainId, kGenesis, ""},
      {"parent of 63 digits", [](auto& f) { f.ParentHash = kParent.substr(0, 65); }, kForkAnchors},
      {"parent of 62 digits", [](auto& f) { f.ParentHash = kParent.substr(0, 64); }, kForkAnchors},
      {"parent of 66 digits", [](auto& f) { f.ParentHash = kParent + "00"; }, kForkAnchors},
      {"parent without 0x", [](auto& f) { f.ParentHash = kParent.substr(2); }, kForkAnchors},
      {"parent with two prefixes", [](auto& f) { f.ParentHash = "0x" + kParent.substr(4); }, kForkAnchors},
      {"parent in upper-case hex", [](auto& f) { f.ParentHash = "0x" + upper(kParent.substr(2)); }, ""},
      {"parent not hex", [](auto& f) { f.ParentHash = kParent.substr(0, 65) + "g"; }, kForkAnchors},
      {"balance without 0x", [](auto& f) { f.BalanceHash = kBalance.substr(2); }, kForkAnchors},
      {"balance empty", [](auto& f) { f.BalanceHash = ""; }, kForkAnchors},
      {"collector of zeros", [](auto& f) { f.Collector = "0x" + std::string(40, '0'); }, kForkAnchors},
      {"collector with 0X", [](auto& f) { f.Collector = "0X" + kCollector.substr(2); }, kForkAnchors},
      {"collector of 19 bytes", [](auto& f) { f.Collector = kCollector.substr(0, 40); }, kForkAnchors},
      {"collector of 21 bytes", [](auto& f) { f.Collector = kCollector + "00"; }, kForkAnchors},
      {"collector without 0x", [](auto& f) { f.Collector = kCollector.substr(2); }, kForkAnchors},
      {"collector in upper-case hex", [](auto& f) { f.Collector = "0x" + upper(kCollector.substr(2)); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MonetaryForkConfiguration fork = enabledFork();
    c.change(fork);
    auto status = fork.Validate(c.chainId, c.genesis, c.leader);
    if (c.want.empty()) {
      EXPECT_TRUE(status) << status.error().text();
    } else {
      // This ASSERT leaves the test body itself, so when it fails the remaining cases do not run.
      // It keeps error() from being read on a successful status.
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error(), c.want);
    }
  }
}

TEST(MonetaryForkPolicyID, HashesTheCanonicalRecord) {
  // Expected digests computed apart from this code: printf '%s' '<record>' | sha256sum
  struct Case {
    std::uint64_t pin;
    std::string record;
    std::string id;
  };
  // Height carries the pin as a bare number, and the anchors keep their 0x. Decimals and Fee are
  // the same in both records, though enabledFork sets neither.
  const Case cases[] = {
      {4096,
       R"({"Domain":"korva/native-monetary-policy/v1","Height":4096,)"
       R"("Parent":"0x0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
       R"("Balance":"0xfedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210",)"
       R"("Collector":"0xa1b2c3d4e5f60718293a4b5c6d7e8f9012345678","Decimals":6,"Fee":500000})",
       "0xa9f1cdc08d008e02c2ee3b20c9877d284913aa114058e335280cd7abc91baedf"},
      {2147483647,
       R"({"Domain":"korva/native-monetary-policy/v1","Height":2147483647,)"
       R"("Parent":"0x0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
       R"("Balance":"0xfedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210",)"
       R"("Collector":"0xa1b2c3d4e5f60718293a4b5c6d7e8f9012345678","Decimals":6,"Fee":500000})",
       "0x3e2d74df419666311bf5965b4560b0b5bd2ff19813c41a012e87ad28edf73cd7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pin);
    MonetaryForkConfiguration fork = enabledFork();
    fork.ActivationPin = c.pin;
    // The text is checked apart from its hash: if both checks fail, the record has changed; if
    // only the second does, the hashing has.
    EXPECT_EQ(policyRecordText(fork), c.record);
    EXPECT_EQ(fork.PolicyID(), c.id);
  }
}

TEST(MonetaryForkPolicyID, IsEmptyWhenDisabled) {
  EXPECT_EQ(MonetaryForkConfiguration{}.PolicyID(), "");
  MonetaryForkConfiguration fork = enabledFork();
  // The anchors stay set, so the empty identifier comes from Enabled alone.
  fork.Enabled = false;
  EXPECT_EQ(fork.PolicyID(), "");
}

TEST(MonetaryForkPolicyID, IgnoresTheLetterCaseOfTheAnchors) {
  MonetaryForkConfiguration shouting = enabledFork();
  // Only the digits go to upper case; the prefix stays 0x, the form Validate requires.
  shouting.ParentHash = "0x" + upper(kParent.substr(2));
  shouting.BalanceHash = "0x" + upper(kBalance.substr(2));
  shouting.Collector = "0x" + upper(kCollector.substr(2));
  EXPECT_EQ(shouting.PolicyID(), enabledFork().PolicyID());
  // Equal records show that the letter case is evened out before hashing.
  EXPECT_EQ(policyRecordText(shouting), policyRecordText(enabledFork()));
}

TEST(MonetaryForkPolicyID, ChangesWithEveryAnchor) {
  const std::string original = enabledFork().PolicyID();
  // Without this check an empty original would differ from each changed identifier, and the
  // inequalities below would hold for no good reason.
  ASSERT_TRUE(patterns::hash(original));
  // Each change has to alter its field for real: the parent ends in f, the balance in 0 and the
  // collector in 8, so the digits 0, 1 and 9 are new there.
  const std::function<void(MonetaryForkConfiguration&)> changes[] = {
      [](auto& f) { f.ActivationPin = 4097; },
      [](auto& f) { f.ParentHash.back() = '0'; },
      [](auto& f) { f.BalanceHash.back() = '1'; },
      [](auto& f) { f.Collector.back() = '9'; },
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    MonetaryForkConfiguration fork = enabledFork();
    changes[i](fork);
    const std::string changed = fork.PolicyID();
    EXPECT_TRUE(patterns::hash(changed));
    EXPECT_NE(changed, original);
  }
}

}  // namespace
}  // namespace korva
