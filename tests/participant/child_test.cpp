// startChild and the child handle with real processes: a stand-in participant, a loopback stand-in
// for the relay bridge, and a private companion directory.
#include "participant/child.hpp"
#include "participant/child_inspector.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "participant/command_line.hpp"
#include "participant/configuration.hpp"
#include "participant/loopback_bridge.hpp"
#include "participant/manifests.hpp"
#include "platform/process_environment.hpp"
#include "platform/scratch.hpp"
#include "storage/private_files.hpp"

namespace korva::participant {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kStandIn = KORVA_STAND_IN_PARTICIPANT;
// Generous: the machine may be loaded; only a hang should ever reach it.
constexpr auto kLong = 60s;

// Repeats the letters a to w, so index 22 is 'w' and index 23 is 'a' again. The period of 23 does
// not divide a power of two, so a lost 4096-byte block would shift what follows by two letters and
// show up in a comparison.
std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + i % 23);
  return out;
}

// The delivered exit status, or -1.
int exitStatusOf(Child& child) {
  // The outer optional is empty until the end has been delivered, and the Result inside may hold
  // an error. Both cases give -1.
  auto status = ChildInspector::exitStatus(child);
  return status && *status ? **status : -1;
}

// Starts real participants in a scratch directory. The handles are locals of the test bodies, so
// they are released before the bridge and the directory they depend on.
class ChildTest : public ::testing::Test {
 protected:
  Result<std::shared_ptr<Child>> start(const std::string& mode, const fs::path& executable = kStandIn) {
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "Home=/elsewhere", "korva_api=x",
                                            "KORVA_REST_API_PASSWORD=stale", "LANG=C.UTF-8", "STAND_IN_MODE=" + mode};
    return startChild(Context::background(), scratch.path(), executable, pairing,
                      {.settings = participanttest::kSettings, .environment = environment, .startBridge = bridge.starter()});
  }

  // Returns null after a failed start: a fatal assertion needs a void function, so callers must
  // check the handle themselves.
  std::shared_ptr<Child> started(const std::string& mode) {
    auto child = start(mode);
    EXPECT_TRUE(child) << child.error().text();
    return child ? *child : nullptr;
  }

  std::string log() const { return testsupport::readText(scratch / "node.log"); }

  void expectStartFails(const std::string& mode, std::string_view want, const fs::path& executable = kStandIn) {
    auto child = start(mode, executable);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), want);
    // The list holds the ports of earlier starts in the same test too, so none of those may still
    // be listening either.
    for (std::uint16_t port : bridge.ports()) EXPECT_FALSE(participanttest::LoopbackBridge::listening(port)) << port;
  }

  testsupport::TemporaryDirectory scratch;
  participanttest::LoopbackBridge bridge;
  pairing::Pairing pairing{.NodeID = "node-1", .Token = std::string(32, 't'), .Manifest = participanttest::validManifest()};
};

TEST_F(ChildTest, StartsWithItsCommandLineEnvironmentAndDirectory) {
  auto child = started("report");
  ASSERT_TRUE(child);
  ASSERT_TRUE(ChildInspector::waitExited(*child, kLong));
  EXPECT_EQ(exitStatusOf(*child), 0);
  // Asks for the identity again after the run. The comparison below holds only if this returns the
  // same password that the participant was given.
  auto identity = ownIdentity(scratch.path(), pairing.Manifest);
  ASSERT_TRUE(identity);
  ASSERT_EQ(bridge.ports().size(), 1U);
  const std::uint16_t bridgePort = bridge.ports()[0];
  EXPECT_FALSE(participanttest::LoopbackBridge::listening(bridgePort));  // the watcher cancelled it

  std::string want;
  // The log is compared as one string, so the order of arguments, directory and environment
  // counts, and an extra or missing entry fails the test.
  for (const std::string& argument :
       participantArguments(scratch / "participant.yml", bootstrapAddress(bridgePort, pairing.Manifest.BootstrapPeerID),
                            pairing.Manifest)) {
    want += "argument " + argument + "\n";
  }
  want += "directory " + scratch.path().string() + "\n";
  for (const std::string& entry : std::vector<std::string>{"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "STAND_IN_MODE=report", "HOME=" + scratch.path().string(),
                                   "USERPROFILE=" + scratch.path().string(), std::string("KORVA_REST_API_USERNAME=korva-vesk-local"),
                                   "KORVA_REST_API_PASSWORD=" + identity->APIPassword}) {
    want += "environment " + entry + "\n";
  }
  EXPECT_EQ(log(), want);
  EXPECT_EQ(test::modeOf(scratch / "node.log"), 0600U);
  EXPECT_EQ(test::modeOf(scratch / "participant.yml"), 0600U);
  EXPECT_NE(testsupport::readText(scratch / "participant.yml").find("\"apiport\": "), std::string::npos);
  // rfind with position 0 can match only at the start, so this is a prefix test; the port that
  // follows varies from run to run.
  EXPECT_EQ(ChildInspector::api(*child).api().rfind("http://127.0.0.1:", 0), 0U);
}

TEST_F(ChildTest, KeepsTheFirstEightMebibytesOfTenAndTruncatesTheOldLog) {
  // The old log is longer than the cap of 8388608 bytes, so a file that was not truncated would
  // fail the size check below.
  test::writePlain(scratch / "node.log", std::string(9000000, 'o'));
  auto child = started("print 10485760");
  ASSERT_TRUE(child);
  ASSERT_TRUE(ChildInspector::waitExited(*child, kLong));
  // The counter covers the whole 10 MiB, including the 2097152 bytes past the cap that node.log
  // does not keep.
  EXPECT_EQ(ChildInspector::outputBytes(*child), 10485760);
  const std::string written = log();
  EXPECT_EQ(written.size(), 8388608U);
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 8 MiB.
  EXPECT_TRUE(written == pattern(8388608)) << "node.log does not hold the first bytes of the output";
  EXPECT_FALSE(child->hitHistoryLimit());
}

TEST_F(ChildTest, SeesTheMarkerPrintedInPiecesAfterTheCap) {
  // 8400000 is 11392 more than the cap, so the marker has to be found in the output itself;
  // node.log ends before it.
  auto child = started("marker 8400000");
  ASSERT_TRUE(child);
  // The process stays alive after printing, so there is no exit to wait for and the flag is polled
  // until the deadline.
  for (auto end = std::chrono::steady_clock::now() + kLong; !child->hitHistoryLimit() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(child->hitHistoryLimit());
  EXPECT_FALSE(child->exited());
  child->stop();
  EXPECT_TRUE(child->exited());
  EXPECT_EQ(log().size(), 8388608U);
}

TEST_F(ChildTest, StopEndsItOnceWhoeverCalls) {
  for (const std::string mode : {"sleep", "ignore-term"}) {
    SCOPED_TRACE(mode);
    auto child = started(mode);
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->exited());
    // Two threads call stop() at the same time. Both calls must return, and the process must be
    // gone after the join.
    std::thread other([&] { child->stop(); });
    child->stop();
    other.join();
    EXPECT_TRUE(child->exited());
    // 128 + 9 = 137 in both modes, so even the participant that does not ignore SIGTERM is
    // expected to end by SIGKILL.
    EXPECT_EQ(exitStatusOf(*child), 128 + SIGKILL);
    child->stop();  // once more, after the end: nothing happens
    // The bridge collects ports over both rounds; the last one belongs to this round's
    // participant.
    EXPECT_FALSE(participanttest::LoopbackBridge::listening(bridge.ports().back()));
  }
}

TEST_F(ChildTest, AParticipantThatEndedByItselfStopsAtOnce) {
  auto child = started("exit 3");
  ASSERT_TRUE(child);
  ASSERT_TRUE(ChildInspector::waitExited(*child, kLong));
  EXPECT_TRUE(child->exited());
  child->stop();
  // The status must still be 3, not 137: stopping after the end may not overwrite what was
  // delivered.
  EXPECT_EQ(exitStatusOf(*child), 3);
}

TEST_F(ChildTest, DroppingTheHandleStopsTheParticipant) {
  auto child = started("family");
  ASSERT_TRUE(child);
  std::ifstream ids;
  for (auto end = std::chrono::steady_clock::now() + kLong; std::chrono::steady_clock::now() < end;) {
    if (fs::exists(scratch / "ids")) break;
    std::this_thread::sleep_for(10ms);
  }
  ids.open(scratch / "ids");
  pid_t own = 0;
  ASSERT_TRUE(ids >> own);
  // Opened while the process is alive. The descriptor stays tied to this process even if its
  // number is reused, and becomes readable when it ends.
  const int watched = static_cast<int>(::syscall(SYS_pidfd_open, own, 0U));
  ASSERT_GE(watched, 0);
  child.reset();
  // The zero timeout below means poll does not wait, so it returns 1 only if the process had ended
  // by the time reset() returned.
  pollfd end{watched, POLLIN, 0};
  EXPECT_EQ(::poll(&end, 1, 0), 1);  // the destructor waited for the end
  ::close(watched);
}

TEST_F(ChildTest, WhatCannotRunFailsTheStartAndClosesTheBridge) {
  const fs::path text = scratch / "not-a-program";
  // The execute bit is set, so the start has to fail on the content of the file and not on its
  // permissions.
  test::writePlain(text, "this is no program\n", 0700);
  expectStartFails("sleep", kCannotStart, text);
  expectStartFails("sleep", kCannotStart, scratch / "missing");
  expectStartFails("sleep", kCannotStart, scratch.path());
  // One port for each attempt: the bridge was already open when the launch failed, so the closed
  // ports checked above had really been opened.
  ASSERT_EQ(bridge.ports().size(), 3U);
}

TEST_F(ChildTest, EveryEarlierFailureIsPassedOnWithNothingLeftRunning) {
  // A configuration that is a link: every start fails, nothing is launched.
  test::writePlain(scratch / "elsewhere", "old");
  fs::create_symlink(scratch / "elsewhere", scratch / "participant.yml");
  expectStartFails("report", storage::kRefusingReplacement);
  // The second attempt shows that the first one did not replace the link and clear the way.
  expectStartFails("report", storage::kRefusingReplacement);
  EXPECT_FALSE(fs::exists(scratch / "node.log"));
  fs::remove(scratch / "participant.yml");

  // A configuration others can read.
  test::writePlain(scratch / "participant.yml", "old", 0644);
  expectStartFails("report", storage::kRefusingReplacement);
  fs::remove(scratch / "participant.yml");

  // node.log planted as a pipe or a link.
  test::makePipe(scratch / "node.log");
  auto child = start("report");
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().kind(), Error::Kind::platform);
  fs::remove(scratch / "node.log");
  fs::create_symlink(scratch / "elsewhere", scratch / "node.log");
  child = start("report");
  ASSERT_FALSE(child);
  // Unchanged content shows that the log was not opened through the link and truncated.
  EXPECT_EQ(testsupport::readText(scratch / "elsewhere"), "old");
  fs::remove(scratch / "node.log");
  for (std::uint16_t port : bridge.ports()) EXPECT_FALSE(participanttest::LoopbackBridge::listening(port));

  // The bridge's own failure.
  const std::size_t bridges = bridge.ports().size();
  child = startChild(Context::background(), scratch.path(), kStandIn, pairing,
                     {.settings = participanttest::kSettings,
                      .environment = {},
                      .startBridge = [](const Context&, std::shared_ptr<platform::LoopbackOwner>) -> Result<std::uint16_t> {
                        return fail("relay unavailable");
                      }});
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "relay unavailable");

  // An identity of another chain: not even the bridge starts.
  pairing.Manifest.GenesisHash = "0x" + std::string(64, '1');
  expectStartFails("report", kIdentityMismatch);
  EXPECT_EQ(bridge.ports().size(), bridges);
}

// The companion (the stand-in in companion mode) starts a participant that starts a child ignoring
// SIGTERM and one that leaves its group and session; then the companion is killed outright. Nothing
// it started may remain after one second.
TEST_F(ChildTest, NothingOutlivesACompanionKilledOutright) {
  const std::string standIn = kStandIn.string();
  const std::string directory = scratch.path().string();
  const char* arguments[] = {standIn.c_str(), standIn.c_str(), directory.c_str(), nullptr};
  std::vector<std::string> environment = platform::environmentEntries();
  environment.push_back("STAND_IN_MODE=companion");
  std::vector<char*> envp;
  // Takes pointers into the strings, so `environment` must not grow from here on: moving a short
  // string would leave its pointer dangling.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t companion = -1;
  ASSERT_EQ(::posix_spawn(&companion, standIn.c_str(), nullptr, nullptr, const_cast<char**>(arguments), envp.data()), 0);

  std::vector<pid_t> family;
  // The file may be caught half written, so each pass clears the list and reads it again until
  // three ids are there.
  for (auto end = std::chrono::steady_clock::now() + kLong; family.size() != 3 && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(10ms);
    std::ifstream in(scratch / "ids");
    family.clear();
    for (pid_t id = 0; in >> id;) family.push_back(id);
  }
  ASSERT_EQ(family.size(), 3U);
  std::vector<int> watched;
  // Opened before the kill: afterwards an id could be gone or belong to another process.
  for (pid_t id : family) watched.push_back(static_cast<int>(::syscall(SYS_pidfd_open, id, 0U)));
  for (int descriptor : watched) ASSERT_GE(descriptor, 0);

  // SIGKILL cannot be caught, so the companion gets no chance to clean up after itself.
  ASSERT_EQ(::kill(companion, SIGKILL), 0);
  int raw = 0;
  ASSERT_EQ(::waitpid(companion, &raw, 0), companion);
  // One deadline shared by the three processes: if the first takes 300 ms to end, the next has 700
  // ms left.
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  for (int descriptor : watched) {
    // Can be negative once the deadline has passed. The call below raises it to 0, because poll
    // waits without limit on a negative timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd end{descriptor, POLLIN, 0};
    EXPECT_EQ(::poll(&end, 1, static_cast<int>(std::max<long>(left.count(), 0))), 1) << "a process outlived the companion";
    ::close(descriptor);
  }
}

}  // namespace
}  // namespace korva::participant
