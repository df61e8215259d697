// The companion's launch path on Windows (CreateProcessW with the participant's command line and
// environment, a job object, one pipe for both outputs copied into node.log) starting korva-substitute-participant.exe,
// the substitute participant built beside this test, and its local API answering the readiness
// checks. startChild itself stops earlier under Wine, at the privacy check of the companion
// directory (Wine keeps no access lists), so the test assembles the same pieces startChild hands to
// the child: configuration, arguments, environment, bridge listener and local API.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "participant/child.hpp"
#include "participant/child_inspector.hpp"
#include "participant/command_line.hpp"
#include "participant/configuration.hpp"
#include "participant/greeting_bridge.hpp"
#include "participant/manifests.hpp"
#include "participant/node_status.hpp"
#include "platform/process_environment.hpp"
#include "support/read_text.hpp"
#include "support/temporary_directory.hpp"

namespace korva::participant {
namespace {

using namespace std::chrono_literals;
constexpr auto kLong = 60s;

class SubstituteLaunchTest : public ::testing::Test {
 protected:
  SubstituteLaunchTest() { manifest.Probe = participanttest::substituteProbe(); }

  // The substitute reads its control file from its home, which the participant's environment sets to the
  // companion directory.
  void control(const std::string& json) { std::ofstream(scratch / "substitute-control.json", std::ios::binary) << json; }

  // What startChild does after its privacy checks: a configuration for a free API port, the bridge's
  // listener as the bootstrap peer, and the launch of the participant executable found beside this
  // program, as `run` finds it beside its own.
  std::shared_ptr<Child> start() {
    auto self = platform::ownExecutable();
    EXPECT_TRUE(self) << self.error().text();
    auto apiPort = freePort();
    EXPECT_TRUE(apiPort) << apiPort.error().text();
    if (!self || !apiPort) return nullptr;
    const platform::Path configuration = scratch / std::string(kConfigurationFileName);
    std::ofstream(configuration, std::ios::binary)
        << configurationText(*apiPort, manifest, identity, scratch / "journal");

    const Context bridgeContext = Context::background().withCancel();
    auto bridgePort = bridge.starter()(bridgeContext, nullptr);
    EXPECT_TRUE(bridgePort) << bridgePort.error().text();
    auto log = platform::openTruncated(scratch / std::string(kLogFileName));
    EXPECT_TRUE(log) << log.error().text();
    if (!bridgePort || !log) return nullptr;

    // The password goes only to the participant's listener, as startChild has it.
    auto sockets = platform::participantSockets();
    auto api = std::make_unique<LocalApi>(apiBase(*apiPort), identity.APIPassword,
                                          [sockets, port = *apiPort] { return sockets->listener(port); });
    auto child = std::make_shared<Child>(bridgeContext, std::move(api), std::move(*log), Child::Clock::now());
    Status launched = child->launch(
        {.executable = self->parent_path() / "korva-substitute-participant.exe",
         .arguments = participantArguments(configuration, bootstrapAddress(*bridgePort, manifest.BootstrapPeerID), manifest),
         .workingDirectory = scratch.path(),
         .environment = participantEnvironment(platform::environmentEntries(), scratch.path(), identity.APIPassword)},
        *sockets);
    EXPECT_TRUE(launched) << launched.error().text();
    return launched ? child : nullptr;
  }

  // Polls readiness until it succeeds (the first block and the greeting take a moment) or time runs out.
  Readiness ready(Child& child) {
    Readiness verified;
    for (auto end = std::chrono::steady_clock::now() + kLong; std::chrono::steady_clock::now() < end;) {
      verified = child.readiness(Context::background(), manifest);
      if (verified.verdict) return verified;
      std::this_thread::sleep_for(100ms);
    }
    return verified;
  }

  testsupport::TemporaryDirectory scratch;
  consensus::Manifest manifest = participanttest::forkManifest();
  Identity identity = participanttest::sampleIdentity();
  participanttest::GreetingBridge bridge{manifest.BootstrapPeerID};
};

TEST_F(SubstituteLaunchTest, StartsInAJobAnswersItsLocalApiAndStops) {
  control(R"({"monetary":"after"})");
  auto child = start();
  ASSERT_TRUE(child);
  const Readiness verified = ready(*child);
  ASSERT_TRUE(verified.verdict) << verified.verdict.error().text() << "\nnode.log:\n"
                                << testsupport::readText(scratch / std::string(kLogFileName));
  EXPECT_EQ(verified.status.HeadNumber, "4096");
  EXPECT_EQ(verified.status.PeerCount, 1);  // greeted across the bridge listener named on its command line
  EXPECT_TRUE(verified.status.PeerID.starts_with("12D3KooW")) << verified.status.PeerID;
  EXPECT_GT(verified.status.ProcessMemoryBytes, 0U);
  // The password came through the environment block: a wrong one is refused.
  LocalApi stranger(ChildInspector::api(*child).api(), std::string(64, 'f'));
  NodeStatus ignored;
  EXPECT_FALSE(stranger.local(Context::background(), "GET", kNodeStatusPath, net::none, ignored));

  child->stop();
  EXPECT_TRUE(child->exited());
  // Its output went through the one pipe into node.log, line feeds alone.
  const std::string log = testsupport::readText(scratch / std::string(kLogFileName));
  EXPECT_NE(log.find("korva-substitute-participant "), std::string::npos) << log;
  EXPECT_NE(log.find(" peer " + verified.status.PeerID), std::string::npos) << log;
  EXPECT_EQ(log.find('\r'), std::string::npos) << log;
}

TEST_F(SubstituteLaunchTest, ItsOutputAndExitStatusComeBack) {
  control(R"({"print":["first line\n","second line\n"],"exitCode":7,"exitAfterMs":300})");
  auto child = start();
  ASSERT_TRUE(child);
  ASSERT_TRUE(ChildInspector::waitExited(*child, kLong));
  auto status = ChildInspector::exitStatus(*child);
  ASSERT_TRUE(status && *status);
  EXPECT_EQ(**status, 7);
  EXPECT_TRUE(testsupport::readText(scratch / std::string(kLogFileName)).starts_with("first line\nsecond line\n"));
}

}  // namespace
}  // namespace korva::participant
