// The relay failing under a running participant: each fault ends only the bridged connection it
// struck, so the participant loses its bootstrap peer and the wallet sees "syncing" without an error
// code; run itself goes on, and once the relay behaves the participant's next dial makes it ready.
#include <boost/json.hpp>

#include "e2e/fault_fixture.hpp"

namespace korva::e2e {
namespace {

class RelayFaults : public FaultEndToEnd {
 protected:
  void script(const std::string& body) {
    auto answer = admin(adminPort, body.empty() ? "DELETE" : "PUT", "/admin/relay", body);
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

  // Waits until `count` more relay sessions than `from` were opened.
  bool waitSessions(std::size_t from, std::size_t count) {
    return testsupport::eventually([&] { return sessionCount() >= from + count; });
  }

  // Every report from index `from` on: the participant runs, without its peer, and no error is shown.
  void expectSyncingSince(std::size_t from) {
    auto all = reports();
    ASSERT_GT(all.size(), from);
    for (std::size_t i = from; i < all.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(text(all[i], "phase"), "syncing");
      EXPECT_EQ(text(all[i], "peerCount"), "0");
      EXPECT_EQ(text(all[i], "errorCode"), "absent");
    }
  }
};

TEST_F(RelayFaults, EachFaultCostsOnlyTheBootstrapConnectionAndRunGoesOn) {
  struct Case {
    std::string name;
    std::string faults;  // PUT /admin/faults
    std::string script;  // PUT /admin/relay; empty: the normal relay
    std::size_t sessions;  // relay sessions to wait for under the fault (0: the upgrade is refused)
  };
  // The substitute dials again 0.5 s after a failed connection and waits for a greeting that never comes
  // from a stalled relay: 1 s here rather than its 10 s, which concern no one but the substitute.
  const std::vector<Case> cases = {
      {"relay refused", R"({"relay":403})", "", 0},
      {"no subprotocol", R"({"relay":0})", R"({"subprotocol":""})", 2},
      {"another subprotocol", R"({"relay":0})", R"({"subprotocol":"korva-p2p-v2"})", 2},
      {"text frame", R"({"relay":0})", R"({"send":[{"text":"KORVA-BOOTSTRAP-HELLO x\n"}]})", 2},
      {"oversize message", R"({"relay":0})", R"({"send":[{"binary":65537}]})", 2},
      {"reset after data", R"({"relay":0})", R"({"send":[{"binary":1000}],"then":"close"})", 2},
      {"stall", R"({"relay":0})", R"({"then":"stall"})", 1},
  };
  control(R"({"blockTimeMs":0,"greetingLimitMs":1000})");
  setDesired("running");
  ASSERT_EQ(admin(adminPort, "PUT", "/admin/faults", cases.front().faults).status, 200);
  auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  ASSERT_TRUE(run->waitLines(1)) << run->errors();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(admin(adminPort, "PUT", "/admin/faults", c.faults).status, 200);
    if (!c.script.empty()) script(c.script);
    const std::size_t sessions = sessionCount();
    const std::size_t from = reports().size();
    if (c.sessions > 0) {
      // The first may still have been upgraded under the previous case's script.
      EXPECT_TRUE(waitSessions(sessions, c.sessions + 1));
    }
    ASSERT_TRUE(waitReport([](const auto&) { return true; }, from + 2)) << run->errors();
    expectSyncingSince(from);
    EXPECT_FALSE(run->wait(0ms)) << run->errors();
  }
  const boost::json::value relay = boost::json::parse(admin(adminPort, "GET", "/admin/relay").body);
  for (const auto& entry : relay.at("sessions").as_array()) {
    // The bridge never says goodbye with a close message of its own; only the WebSocket client's
    // answer to an oversize message (1009, message too big) is one.
    if (entry.at("closeReceived").as_bool()) {
      EXPECT_EQ(entry.at("closeCode").as_int64(), 1009) << entry;
    }
    EXPECT_EQ(entry.at("offered").as_string(), "korva-p2p-v1");
  }

  // The relay behaves again: the next dial makes the participant ready.
  script("");
  auto ready = waitReport(phaseIs("ready"), reports().size());
  ASSERT_TRUE(ready) << run->errors() << readText(directory() / "node.log");
  EXPECT_EQ(text(reports()[*ready], "peerCount"), "1");

  // A reset in the middle of the stream: the participant loses its peer, dials again and is ready.
  const std::size_t sessions = sessionCount();
  auto reset = admin(adminPort, "POST", "/admin/relay/reset");
  ASSERT_EQ(reset.status, 200);
  // Stalled sessions the relay never read from count too: it has not noticed that the bridge left.
  EXPECT_GE(boost::json::parse(reset.body).at("reset").as_int64(), 1);
  EXPECT_TRUE(waitSessions(sessions, 1));
  EXPECT_TRUE(waitReport(phaseIs("ready"), reports().size()));

  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0);
  EXPECT_EQ(run->errors(), "");
  EXPECT_EQ(text(reports().back(), "phase"), "stopped");
  EXPECT_TRUE(waitNothingRunning());
  expectPairingIntact();
}

}  // namespace
}  // namespace korva::e2e
