// The wallet service failing in every way a companion can meet, while `run` supervises a participant:
// the console run ends with the request's error after stopping the participant; the desktop loop
// shows the error code, stops the participant and stays. Either way nothing is left running, the
// pairing is untouched and the next run starts.
#include "e2e/fault_fixture.hpp"

namespace korva::e2e {
namespace {

class WalletFaults : public FaultEndToEnd {
 protected:
  // A held answer costs the request limit: a shorter one than the product's 8 s (console) and 5 s
  // (desktop), whose length is not the point here, yet long enough that an answer on a busy machine is
  // never taken for a held one.
  void SetUp() override {
    testLimits = {{"KORVAVESK_TEST_REQUEST_LIMIT_MS", "2500"}, {"KORVAVESK_TEST_DESKTOP_REQUEST_LIMIT_MS", "2500"}};
    FaultEndToEnd::SetUp();
  }

  struct Case {
    std::string name;
    std::function<void()> inject;
    std::string consoleError;  // behind "Korva Vesk: "
    // The desktop code; empty when the first request to fail may be the control read or the report
    // (a fault of the whole service strikes either, depending on where the poll is).
    std::string desktopCode;
    // The console run's final "stopped" report reaches the wallet: only the control read fails.
    bool finalReportTaken = false;
    // The pairing's token no longer works: the next case pairs afresh.
    bool tokenRevoked = false;
  };

  std::vector<Case> cases() {
    return {
        {"wallet down", [&] { wallet->stop(); }, "companion endpoint unavailable", ""},
        // Held past the request limit: the head of the answer never comes in time.
        {"slow headers", [&] { hold(R"({"control-read":60000,"heartbeat":60000})"); },
         "companion endpoint unavailable", ""},
        {"control 5xx", [&] { fault("control", 503); }, "companion request rejected (HTTP 503)", "CONTROL_UNAVAILABLE",
         true},
        {"report 5xx", [&] { fault("heartbeat", 500); }, "companion request rejected (HTTP 500)",
         "TELEMETRY_UNAVAILABLE"},
        {"control redirect", [&] { fault("control", 302); }, "companion endpoint unavailable", "CONTROL_UNAVAILABLE",
         true},
        {"report redirect", [&] { fault("heartbeat", 308); }, "companion endpoint unavailable",
         "TELEMETRY_UNAVAILABLE"},
        {"oversize answer", [&] { faultJson(R"({"control":{"status":200,"bodyBytes":65537}})"); },
         "invalid companion response", "CONTROL_UNAVAILABLE", true},
        {"oversize error page", [&] { faultJson(R"({"heartbeat":{"status":500,"bodyBytes":70000}})"); },
         "invalid companion response", "TELEMETRY_UNAVAILABLE"},
        {"revoked token",
         [&] { ASSERT_EQ(admin(adminPort, "POST", "/admin/nodes/latest/revoke").status, 200); },
         "companion request rejected (HTTP 401)", "", false, true},
        {"wrong CA", [&] { restartWalletWithANewCertificateAuthority(); }, "companion endpoint unavailable", ""},
    };
  }

  void hold(const std::string& body) {
    auto answer = admin(adminPort, "PUT", "/admin/holds", body);
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

  void faultJson(const std::string& body) {
    auto answer = admin(adminPort, "PUT", "/admin/faults", body);
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

  // The service comes back on its port with new TLS material; the companion still trusts the old CA.
  void restartWalletWithANewCertificateAuthority() {
    wallet->stop();
    for (const char* file : {"ca.pem", "server.pem", "server-key.pem"}) fs::remove(state / file);
    startWallet();
  }

  // Before each case: the wallet up and faultless, the node able to run, and the companion trusting
  // the wallet's CA as it is now.
  void restore() {
    if (!wallet || wallet->ended() || !fs::exists(state / "ready.json")) startWallet();
    faultJson(R"({"enroll":0,"manifest":0,"control":0,"heartbeat":0,"relay":0})");
    ASSERT_EQ(admin(adminPort, "DELETE", "/admin/holds").status, 200);
    trustFile = work.path() / "trust.pem";
    fs::copy_file(state / "ca.pem", trustFile, fs::copy_options::overwrite_existing);
    if (!pairedWithARevokedToken) return;
    // A revoked token never works again: pair afresh (pair wants a new or empty directory).
    fs::remove_all(directory());
    fs::path invitation = work.path() / "again.json";
    ASSERT_TRUE(wallet->invite(invitation));
    ASSERT_EQ(companion({"pair", "--invite", invitation.string(), "--data-dir", "companion"}).exitStatus, 0);
    pairingBefore = readText(directory() / "pairing.json");
    pairedWithARevokedToken = false;
  }

  bool pairedWithARevokedToken = false;
};

TEST_F(WalletFaults, ConsoleRunEndsWithTheErrorAfterStoppingTheParticipant) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    restore();
    if (HasFatalFailure()) return;
    control(R"({"blockTimeMs":0})");
    setDesired("running");
    const std::size_t before = reports().size();
    auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
    ASSERT_TRUE(waitReport(phaseIs("ready"), before)) << run->errors() << readText(directory() / "node.log");
    c.inject();
    pairedWithARevokedToken = c.tokenRevoked;
    EXPECT_EQ(run->wait(), 1);
    EXPECT_EQ(run->errors(), "Korva Vesk: " + c.consoleError + "\n");
    ASSERT_EQ(run->lines().size(), 1u);
    auto gone = waitNothingRunning();
    EXPECT_TRUE(gone) << "the participant outlived run";
    expectPairingIntact();
    // The final report went out where the wallet could take it.
    if (c.finalReportTaken) {
      EXPECT_EQ(text(reports().back(), "phase"), "stopped");
      EXPECT_EQ(text(reports().back(), "genesisHash"), KORVAVESK_GENESIS_HASH);
    }
  }
  // The directory is free again and runs once the wallet is well.
  restore();
  setDesired("stopped");
  auto next = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  ASSERT_TRUE(next->waitLines(1)) << next->errors();
  ASSERT_TRUE(waitReport(phaseIs("stopped"), reports().size()));
  next->signal(SIGINT);
  EXPECT_EQ(next->wait(), 0) << next->errors();
}

TEST_F(WalletFaults, DesktopLoopShowsTheCodeStopsTheParticipantAndStays) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    restore();
    if (HasFatalFailure()) return;
    control(R"({"blockTimeMs":0})");
    auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN, true));
    run->send("{\"command\":\"start\"}\n");
    auto ready = run->waitFor([](const std::string& line) { return summary(line) == "ready/running/"; });
    ASSERT_TRUE(ready) << run->errors() << readText(directory() / "node.log");
    c.inject();
    pairedWithARevokedToken = c.tokenRevoked;
    auto shows = [&](const std::string& line) {
      const std::string seen = summary(line);
      if (!c.desktopCode.empty()) return seen == "error/stopped/" + c.desktopCode;
      return seen == "error/stopped/CONTROL_UNAVAILABLE" || seen == "error/stopped/TELEMETRY_UNAVAILABLE";
    };
    auto failed = run->waitFor(shows, *ready);
    ASSERT_TRUE(failed) << run->errors() << "\nlast line: " << run->lines().back();
    const std::string shown = summary(run->lines()[*failed]);
    EXPECT_TRUE(waitParticipantGone()) << "the participant outlived the failure";
    // Idle: the lines go on with the code, and the loop still takes commands.
    ASSERT_TRUE(run->waitLines(*failed + 3));
    EXPECT_EQ(summary(run->lines().back()), shown);
    run->send("{\"command\":\"quit\"}\n");
    EXPECT_EQ(run->wait(), 0) << run->errors();
    EXPECT_EQ(run->errors(), "");
    EXPECT_EQ(summary(run->lines().back()), "stopped/stopped/");
    EXPECT_TRUE(waitNothingRunning());
    expectPairingIntact();
  }
}

}  // namespace
}  // namespace korva::e2e
