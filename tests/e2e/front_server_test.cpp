// The companion behind a real TLS-terminating front server (Debian's nginx) before the reference wallet
// service: the wallet's origin is the front's, so pair, the control reads, the reports and the relay's
// WebSocket all pass through it. The companion trusts only the front's CA; the front checks the wallet's.
#include <signal.h>

#include "e2e/run_fixture.hpp"
#include "support/certificates.hpp"
#include "support/free_port.hpp"
#include "support/front_server.hpp"

namespace korva::e2e {
namespace {

using testsupport::FrontRequest;

class BehindAFrontServer : public RunEndToEnd {
 protected:
  void SetUp() override {
    const fs::path walletTls = work.path() / "wallet-tls";
    fs::create_directory(walletTls);
    auto certificates = testsupport::makeCertificates(walletTls);
    ASSERT_TRUE(certificates) << certificates.error().text();
    // The front first: the wallet's origin names the front's port.
    const std::uint16_t walletPort = testsupport::freePort();
    auto started = testsupport::FrontServer::start(
        {.walletPort = walletPort, .walletCa = certificates->caCertificate, .relayIdleLimit = relayIdleLimit});
    ASSERT_TRUE(started) << started.error().text();
    front.emplace(std::move(*started));

    state = work.path() / "wallet";
    const fs::path log = work.path() / "wallet.log";
    auto service = testsupport::WalletService::start(
        {.program = KORVA_WALLET_DEV,
         .genesis = KORVAVESK_GENESIS_HASH,
         .state = state,
         .log = log,
         .extraArguments = {"--origin", front->origin(), "--tls-cert", certificates->serverCertificate.string(),
                            "--tls-key", certificates->serverKey.string()}},
        walletPort);
    ASSERT_TRUE(service) << service.error().text() << "\n" << readText(log);
    wallet.emplace(std::move(*service));
    adminPort = wallet->adminPort();
    trustFile = front->caFile();

    const fs::path invitation = work.path() / "invite.json";
    auto minted = wallet->invite(invitation);
    ASSERT_TRUE(minted) << minted.error().text();
    Outcome paired = companion({"pair", "--invite", invitation.string(), "--data-dir", "companion"});
    ASSERT_EQ(paired.exitStatus, 0) << paired.err << front->errorLog();
  }

  // The substitute reads its knobs from its home, the companion directory.
  void control(const std::string& json) { std::ofstream(directory() / "substitute-control.json") << json; }

  std::vector<FrontRequest> requestsTo(const std::string& path) {
    std::vector<FrontRequest> out;
    for (auto& request : front->requests()) {
      if (request.path == path) out.push_back(std::move(request));
    }
    return out;
  }

  // Whether the front's log shows an answer with `status` (the line may follow the answer by a moment).
  bool frontAnswered(int status) {
    return testsupport::eventually([&] {
      auto all = front->requests();
      return std::any_of(all.begin(), all.end(), [&](const auto& r) { return r.status == status; });
    });
  }

  std::string frontLogs() {
    std::string out = "front error log:\n" + front->errorLog() + "front requests:\n";
    for (const auto& r : front->requests()) {
      out += r.connection + " " + std::to_string(r.requestsOnConnection) + " " + r.method + " " + r.path + " " +
             std::to_string(r.status) + " " + r.transferEncoding + "\n";
    }
    return out;
  }

  std::chrono::seconds relayIdleLimit{60};
  std::optional<testsupport::FrontServer> front;
};

TEST_F(BehindAFrontServer, TheConsoleDemoReadyThroughTheRelayWithAnAcceptedHeartbeat) {
  control(R"({"blockTimeMs":0})");
  setDesired("running");
  auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  auto ready = waitReport([](const auto& r) { return text(r, "phase") == "ready"; });
  ASSERT_TRUE(ready) << run->errors() << readText(directory() / "node.log") << frontLogs();
  EXPECT_EQ(text(reports()[*ready], "peerCount"), "1");  // the bootstrap peer, through the front's WebSocket

  auto challenge = admin(adminPort, "POST", "/admin/nodes/latest/reward-challenge", "{}");
  ASSERT_EQ(challenge.status, 200) << challenge.body;
  EXPECT_TRUE(testsupport::eventually([&] { return aProofWasAccepted(); })) << reportEntries();
  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0) << run->errors();
  EXPECT_EQ(text(reports().back(), "phase"), "stopped");

  // The front's own log: the relay upgraded (its line is written when the WebSocket closes, with the
  // participant), every answer of the wallet chunked, and the companion keeping its connection alive.
  EXPECT_TRUE(testsupport::eventually([&] {
    auto relay = requestsTo("/api/wallet/nodes/relay");
    return !relay.empty() && relay.front().status == 101;
  })) << frontLogs();
  for (const char* path : {"/api/wallet/nodes/enroll", "/api/wallet/nodes/manifest", "/api/wallet/nodes/control",
                           "/api/wallet/nodes/heartbeat"}) {
    SCOPED_TRACE(path);
    auto requests = requestsTo(path);
    ASSERT_FALSE(requests.empty()) << frontLogs();
    for (const auto& request : requests) {
      EXPECT_EQ(request.status, 200);
      EXPECT_EQ(request.transferEncoding, "chunked");
    }
  }
  const auto controls = requestsTo("/api/wallet/nodes/control");
  EXPECT_TRUE(std::any_of(controls.begin(), controls.end(), [](const auto& r) { return r.requestsOnConnection > 1; }))
      << frontLogs();
}

TEST_F(BehindAFrontServer, TheWalletDownBehindTheFrontIsA502) {
  auto run = session(runArguments(brokenParticipant()));
  ASSERT_TRUE(waitReport([](const auto&) { return true; })) << run->errors();
  wallet->stop();
  EXPECT_EQ(run->wait(), 1);
  EXPECT_EQ(run->errors(), "Korva Vesk: companion request rejected (HTTP 502)\n");
  EXPECT_TRUE(frontAnswered(502)) << frontLogs();
}

TEST_F(BehindAFrontServer, AWalletAnswerLaterThanTheFrontWaitsIsA504) {
  // The front gives the wallet 4 s, less than the companion's own 8 s limit.
  hold("control-read");
  Outcome run = companion(runArguments(brokenParticipant()));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "Korva Vesk: companion request rejected (HTTP 504)\n");
  EXPECT_TRUE(frontAnswered(504)) << frontLogs();
}

class BehindAFrontThatClosesIdleRelays : public BehindAFrontServer {
 protected:
  BehindAFrontThatClosesIdleRelays() { relayIdleLimit = 2s; }
};

TEST_F(BehindAFrontThatClosesIdleRelays, TheBridgedConnectionEndsAndTheParticipantRedials) {
  // After its greeting the bootstrap connection is quiet, so the front closes it after 2 s; the substitute
  // loses its peer and dials again through a new bridged connection.
  control(R"({"blockTimeMs":0})");
  setDesired("running");
  auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  auto isConnected = [](const auto& r) { return text(r, "phase") == "ready" && text(r, "peerCount") == "1"; };
  auto ready = waitReport(isConnected);
  ASSERT_TRUE(ready) << run->errors() << frontLogs();
  auto lost = waitReport([](const auto& r) { return text(r, "peerCount") == "0"; }, *ready + 1);
  ASSERT_TRUE(lost) << run->errors() << frontLogs();
  EXPECT_EQ(text(reports()[*lost], "phase"), "syncing");
  EXPECT_EQ(text(reports()[*lost], "errorCode"), "absent");
  EXPECT_TRUE(waitReport(isConnected, *lost + 1)) << run->errors() << frontLogs();
  EXPECT_NE(front->errorLog().find("while proxying upgraded connection"), std::string::npos) << frontLogs();
  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0) << run->errors();
  EXPECT_EQ(run->errors(), "");
}

}  // namespace
}  // namespace korva::e2e
