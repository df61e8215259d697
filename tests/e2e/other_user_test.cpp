// Another local user against the owner's companion. The relay bridge and the participant's API listen
// on 127.0.0.1, where every user of the machine can connect, and can listen on a port first; the bridge
// port is on the participant's command line, which every user can read. Run as another user, the probe
// gets nothing from either, and the owner's run goes on.
#include <boost/json.hpp>

#include "e2e/fault_fixture.hpp"
#include "support/other_user.hpp"

namespace korva::e2e {
namespace {

constexpr std::string_view kNotAsked = "participant not asked: participant API port is held by another program";

class AnotherUser : public FaultEndToEnd {
 protected:
  void SetUp() override {
    auto user = testsupport::otherUser();
    if (!user) GTEST_SKIP() << user.error().text();
    other = *user;
    FaultEndToEnd::SetUp();
  }

  // korva-loopback-probe, run as the other user.
  std::unique_ptr<Session> probe(std::vector<std::string> arguments) {
    return std::make_unique<Session>(
        testsupport::asUser(other, {.executable = LOOPBACK_PROBE_BIN, .arguments = std::move(arguments)}));
  }

  // The bridge's port, as any user reads it: from the participant's command line.
  std::uint16_t bridgePort() {
    const std::string address = "/ip4/127.0.0.1/tcp/";
    for (pid_t pid : processesNaming(directory() / "participant.yml")) {
      const std::string commandLine = readText("/proc/" + std::to_string(pid) + "/cmdline");
      const auto at = commandLine.find(address);
      if (at != std::string::npos) return static_cast<std::uint16_t>(std::stoi(commandLine.substr(at + address.size())));
    }
    return 0;
  }

  // The API port the companion chose for this start, from the configuration it wrote before the start.
  std::uint16_t apiPort() {
    const auto configuration = boost::json::parse(readText(directory() / "participant.yml"));
    return static_cast<std::uint16_t>(configuration.at("peer").at("apiport").to_number<int>());
  }

  // Waits for two more polls' reports (each follows its poll's readiness check), then expects every
  // report since to say `phase`, with `key` at `value`.
  void expectNextPolls(const std::string& phase, const char* key, const std::string& value) {
    const std::size_t from = reports().size();
    ASSERT_TRUE(waitReport([](const auto&) { return true; }, from + 2));
    const auto all = reports();
    for (std::size_t i = from; i < all.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(text(all[i], "phase"), phase);
      EXPECT_EQ(text(all[i], key), value);
    }
  }

  testsupport::OtherUser other;
};

TEST_F(AnotherUser, GetsNothingFromTheBridgeAndTheOwnersParticipantKeepsItsPeer) {
  control(R"({"blockTimeMs":0})");
  setDesired("running");
  auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  ASSERT_TRUE(waitReport(phaseIs("ready"))) << run->errors() << readText(directory() / "node.log");
  const std::uint16_t port = bridgePort();
  ASSERT_NE(port, 0);
  const std::size_t sessions = sessionCount();

  // More connections than the bridge has slots, each held open by the other user.
  auto stranger = probe({"connect", std::to_string(port), "6"});
  ASSERT_TRUE(stranger->waitFor([](const std::string& line) { return line == "done" || line.starts_with("cannot"); }))
      << stranger->errors();
  for (const std::string& line : stranger->lines()) {
    if (line != "done") {
      EXPECT_TRUE(line.starts_with("closed ")) << line;
    }
  }
  // Not one relay session was opened under the owner's node and token.
  EXPECT_EQ(sessionCount(), sessions);

  // The owner's participant keeps its peer, and when its connection is lost it gets a slot again.
  expectNextPolls("ready", "peerCount", "1");
  ASSERT_EQ(admin(adminPort, "POST", "/admin/relay/reset").status, 200);
  EXPECT_TRUE(testsupport::eventually([&] { return sessionCount() > sessions; }));
  auto ready = waitReport([](const auto& r) { return text(r, "phase") == "ready" && text(r, "peerCount") == "1"; },
                          reports().size());
  EXPECT_TRUE(ready) << readText(directory() / "node.log");

  stranger->closeInput();
  EXPECT_EQ(stranger->wait(), 0);
  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0);
  EXPECT_EQ(run->errors(), "");
}

TEST_F(AnotherUser, ListeningOnTheApiPortFirstGetsNoPasswordAndTheRunGoesReadyOnceItLeaves) {
  // The substitute binds its API port only once the other user listens there.
  control(R"({"blockTimeMs":0,"holdApi":true})");
  setDesired("running");
  auto run = loggedSession(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  // The substitute has read its control file and waits: the port in the configuration is free now.
  ASSERT_TRUE(testsupport::eventually([&] {
    return readText(directory() / "node.log").find("API port held back") != std::string::npos;
  })) << run->errors();
  auto squatter = probe({"listen", std::to_string(apiPort())});
  ASSERT_TRUE(squatter->waitFor([](const std::string& line) { return line.ends_with("listen") || line == "listening"; }));
  ASSERT_EQ(squatter->lines().front(), "listening") << squatter->errors();
  control(R"({"blockTimeMs":0})");

  // Polls go on while the other user holds the port.
  expectNextPolls("syncing", "errorCode", "absent");
  EXPECT_TRUE(testsupport::eventually([&] { return run->errors().find(kNotAsked) != std::string::npos; }))
      << run->errors();

  // The other user leaves; the participant takes its port and the owner's run goes ready.
  squatter->closeInput();
  EXPECT_EQ(squatter->wait(), 0);
  EXPECT_TRUE(waitReport(phaseIs("ready"), reports().size())) << run->errors() << readText(directory() / "node.log");
  // Not a single request reached the other user, let alone the password.
  EXPECT_EQ(squatter->lines(), std::vector<std::string>{"listening"});

  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0);
}

}  // namespace
}  // namespace korva::e2e
