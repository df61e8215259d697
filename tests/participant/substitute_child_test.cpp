// startChild, readiness and stop against the substitute participant, as a real process.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "participant/child.hpp"
#include "participant/child_inspector.hpp"
#include "participant/greeting_bridge.hpp"
#include "participant/manifests.hpp"
#include "participant/monetary_readiness.hpp"
#include "platform/process_environment.hpp"
#include "platform/scratch.hpp"

namespace korva::participant {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kSubstitute = SUBSTITUTE_PARTICIPANT_BIN;
// An upper bound for slow machines, not a pause: the loops that use it stop as soon as their
// condition holds.
constexpr auto kLong = 60s;

class SubstituteChildTest : public ::testing::Test {
 protected:
  // Set before any test body runs, so the child started from `pairing` and the manifest it is
  // later verified against name the same probe.
  SubstituteChildTest() { pairing.Manifest.Probe = participanttest::substituteProbe(); }

  // Written through a rename, so that the substitute never reads half of it.
  void control(const std::string& json) {
    {
      // The inner scope closes the stream, and so flushes it, before the rename makes the file
      // visible under its final name.
      std::ofstream out(scratch / "control.tmp");
      out << json;
    }
    fs::rename(scratch / "control.tmp", scratch / "substitute-control.json");
  }

  std::shared_ptr<Child> start() {
    std::vector<std::string> environment = platform::environmentEntries();
    auto child = startChild(Context::background(), scratch.path(), kSubstitute, pairing,
                            {.settings = participanttest::kSettings,
                             .environment = std::move(environment),
                             .startBridge = bridge.starter()});
    EXPECT_TRUE(child) << child.error().text();
    // A null result lets each test stop at its own ASSERT_TRUE(child), which a helper that returns
    // a value cannot do for it.
    return child ? *child : nullptr;
  }

  // Polls readiness until it succeeds (a peer takes a moment to greet) or the time runs out.
  Readiness ready(Child& child) {
    Readiness verified;
    for (auto end = std::chrono::steady_clock::now() + kLong; std::chrono::steady_clock::now() < end;) {
      verified = child.readiness(Context::background(), pairing.Manifest);
      if (verified.verdict) return verified;
      std::this_thread::sleep_for(50ms);
    }
    // On timeout the last failed attempt is returned, so the caller can print why the child was
    // not ready.
    return verified;
  }

  testsupport::TemporaryDirectory scratch;
  // Declared before `bridge`, whose initializer reads the bootstrap peer from it; members are
  // initialized in the order of declaration.
  pairing::Pairing pairing{.NodeID = "node-1", .Token = std::string(32, 't'), .Manifest = participanttest::forkManifest()};
  participanttest::GreetingBridge bridge{pairing.Manifest.BootstrapPeerID};
};

TEST_F(SubstituteChildTest, IsReadyWithProbeAndMonetaryForkOnEitherSideOfThePin) {
  for (const std::string side : {"before", "after"}) {
    SCOPED_TRACE(side);
    // Written before start(), so the substitute finds its instructions when it comes up.
    control(R"({"monetary":")" + side + R"("})");
    auto child = start();
    ASSERT_TRUE(child);
    const Readiness verified = ready(*child);
    EXPECT_TRUE(verified.verdict) << verified.verdict.error().text();
    EXPECT_EQ(verified.status.HeadNumber, side == "after" ? "4096" : "4095");
    EXPECT_EQ(verified.status.PeerCount, 1);  // greeted across the listener startChild handed it
    EXPECT_TRUE(verified.status.PeerID.starts_with("12D3KooW")) << verified.status.PeerID;
    EXPECT_GT(verified.status.ProcessMemoryBytes, 0U);
    // The next round starts another child in the same directory, so this one has to be gone first.
    child->stop();
    EXPECT_TRUE(child->exited());
  }
}

TEST_F(SubstituteChildTest, ReportsEachWayAParticipantFallsShort) {
  struct Case {
    std::string control;
    std::string_view want;
    bool withoutFork = false;  // verified against the manifest without its monetary fork
  };
  // One child serves all rows, and each control file replaces the previous one whole, so nothing
  // carries over from row to row. The answerBytes pair marks the size limit of an answer: 65536
  // bytes are accepted, 65537 are not. The height 2147483648 is one above the highest that
  // checkHeight accepts with replay.
  const Case cases[] = {
      {R"({"monetary":"after"})", ""},
      {R"({"monetary":"after","versionString":"korva-vesk-preview-2"})", kIdentityOrPeersDiffer},
      {R"({"monetary":"after","syncing":true})", kIdentityOrPeersDiffer},
      {R"({"monetary":"after","headHash":"0xABC"})", kIdentityOrPeersDiffer},
      {R"({"headNumber":"0x10"})", kHeightExceeds},  // without "monetary", which would report the pin instead
      {R"({"headNumber":"2147483648"})", kHeightExceeds},
      {R"({"monetary":"after","monetaryPolicy":{"fee":{"amountUnits":"5000"}}})", kFeePolicyDiffers},
      {R"({"monetary":"after","monetaryPolicy":{"activation":{"active":false}}})", kFeePolicyDiffers},
      {R"({"monetary":"after","monetaryPolicy":{"version":2}})", kMonetaryPolicyNotReplayed},
      {R"({"monetary":"after","monetaryError":{"code":-32000,"message":"not replayed"}})", kMonetaryPolicyNotReplayed},
      {R"({"monetary":"after","contractCode":"0x"})", kCodeNotReplayed},
      {R"({"monetary":"after","rpcError":{"code":-32000}})", kCodeNotReplayed},
      {R"({"monetary":"after","storageValue":"0x2a"})", kStorageNotReplayed},
      // "monetary" holds the head at the pin, and a moving head fails the policy's committed head first.
      {R"({"moveHeadOnRead":true})", kHeadChanged, true},
      {R"({"monetary":"after","httpStatus":500})", kStateUnavailable},
      {R"({"monetary":"after","answerBytes":65537})", kStateUnavailable},
      {R"({"monetary":"after","answerBytes":65536})", ""},
      {R"({"monetary":"after","delayMs":3000})", kStartingOrSyncing},
  };
  control(cases[0].control);
  auto child = start();
  ASSERT_TRUE(child);
  // Waits for the peer to greet first; otherwise a row could fail for want of a peer instead of
  // for its own reason.
  ASSERT_TRUE(ready(*child).verdict);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    control(c.control);
    consensus::Manifest manifest = pairing.Manifest;
    // Changes only this row's copy. Without a fork there is no policy to compare, so the check can
    // get as far as noticing the moved head.
    if (c.withoutFork) manifest.MonetaryFork.reset();
    // A single attempt, not ready(), which would poll for the full minute on each row that is
    // meant to fail.
    const Readiness verified = child->readiness(Context::background(), manifest);
    if (c.want.empty()) {
      EXPECT_TRUE(verified.verdict) << verified.verdict.error().text();
    } else {
      ASSERT_FALSE(verified.verdict);
      EXPECT_EQ(verified.verdict.error(), c.want);
    }
  }
}

TEST_F(SubstituteChildTest, CapsItsOutputAndSeesTheMarkerSplitAcrossWrites) {
  // Prints 10485760 bytes ahead of the marker, so the marker falls past the 8388608 that the log
  // keeps.
  control(R"({"printBytes":10485760,"print":["PARTICIPANT_HISTO","RY_LIMIT\n"],"printPauseMs":200})");
  auto child = start();
  ASSERT_TRUE(child);
  for (auto end = std::chrono::steady_clock::now() + kLong; !child->hitHistoryLimit() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(child->hitHistoryLimit());
  child->stop();
  const std::string log = testsupport::readText(scratch / "node.log");
  EXPECT_EQ(log.size(), 8388608U);
  // Every stored byte is filler or a line feed, so no piece of the marker reached the file.
  EXPECT_EQ(log.find_first_not_of("x\n"), std::string::npos);
}

TEST_F(SubstituteChildTest, StopEndsAParticipantThatIgnoresTerminationAndItsChild) {
  control(R"({"ignoreSigterm":true,"spawnChild":true})");
  auto child = start();
  ASSERT_TRUE(child);
  // Being ready shows that the substitute is up before its child's pid file is read.
  ASSERT_TRUE(ready(*child).verdict);
  pid_t spawned = 0;
  std::ifstream(scratch / "substitute-child.pid") >> spawned;
  // A missing or unreadable file leaves 0 here, and kill(0, 0) would address the test's own
  // process group and keep succeeding.
  ASSERT_GT(spawned, 0);
  child->stop();
  // The second call checks that stopping a stopped child does no harm.
  child->stop();
  EXPECT_TRUE(child->exited());
  // The keeper reaps what it was handed: the spawned child is gone, not a zombie of ours.
  bool gone = false;
  for (auto end = std::chrono::steady_clock::now() + kLong; !gone && std::chrono::steady_clock::now() < end;) {
    // Signal 0 delivers nothing and only asks whether the process exists. A zombie still counts as
    // existing, so this fails only once the child has been reaped, which may be a little after
    // stop() returns.
    gone = ::kill(spawned, 0) != 0;
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone);
}

TEST_F(SubstituteChildTest, AParticipantThatExitsIsSeenToHaveExited) {
  control(R"({"exitCode":7,"exitAfterMs":300})");
  auto child = start();
  ASSERT_TRUE(child);
  ASSERT_TRUE(ChildInspector::waitExited(*child, kLong));
  EXPECT_TRUE(child->exited());
  auto status = ChildInspector::exitStatus(*child);
  // Two layers: the query itself has to succeed, and it has to hold an exit status.
  ASSERT_TRUE(status && *status);
  EXPECT_EQ(**status, 7);
}

}  // namespace
}  // namespace korva::participant
