// pair and run through a real forward proxy (Debian's squid) set by HTTPS_PROXY. The wallet's origin
// names a host that only the proxy resolves, so the companion reaches it through the proxy's CONNECT
// tunnel or not at all; squid's own access log shows each tunnel.
#include <signal.h>

#include "e2e/run_fixture.hpp"
#include "support/forward_proxy.hpp"
#include "support/free_port.hpp"

namespace korva::e2e {
namespace {

using testsupport::ForwardProxy;

constexpr std::string_view kWalletHost = "wallet.korva.test";
constexpr std::string_view kUnavailable = "Korva Vesk: companion endpoint unavailable\n";

// The companion's environment with HTTPS_PROXY set (in both spellings, as a user's shell may have it)
// and no exceptions that the machine's own environment might bring.
std::map<std::string, std::string> withProxy(std::map<std::string, std::string> environment, const std::string& proxy) {
  environment["HTTPS_PROXY"] = proxy;
  environment["https_proxy"] = proxy;
  environment["NO_PROXY"] = "";
  environment["no_proxy"] = "";
  return environment;
}

// Starting squid takes a fraction of a second but the cases need nothing fresh of it: one proxy serves a
// whole suite, each case telling its own traffic by its wallet's port.
class ProxySuite : public RunEndToEnd {
 protected:
  static void SetUpTestSuite() { shared = new Result<ForwardProxy>(ForwardProxy::start({std::string(kWalletHost)})); }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }

  ForwardProxy& proxy() { return **shared; }

  Outcome companionVia(const std::string& proxyUrl, std::vector<std::string> arguments) {
    return e2e::run({.executable = KORVAVESK_QUICK_BIN,
                     .arguments = std::move(arguments),
                     .extraEnvironment = withProxy(environment(), proxyUrl),
                     .workingDirectory = work.path().string(),
                     .timeLimit = 120s});
  }

  std::unique_ptr<Session> sessionVia(const std::string& proxyUrl, const std::string& directoryName) {
    return std::make_unique<Session>(testsupport::SessionSpec{
        .executable = KORVAVESK_QUICK_BIN,
        .arguments = {"run", "--data-dir", (work.path() / directoryName).string(), "--node-binary", brokenParticipant()},
        .extraEnvironment = withProxy(environment(), proxyUrl),
        .workingDirectory = work.path()});
  }

  // Mints an invitation and pairs `directoryName` through `proxyUrl`.
  Outcome pairVia(const std::string& proxyUrl, const std::string& directoryName) {
    const fs::path invitation = work.path() / (directoryName + "-invite.json");
    auto minted = wallet->invite(invitation);
    if (!minted) return Outcome{.err = minted.error().text()};
    return companionVia(proxyUrl, {"pair", "--invite", invitation.string(), "--data-dir", directoryName});
  }

  // A run on `directoryName` through `proxyUrl` until the wallet has two reports of it, then interrupted.
  void runUntilTwoReports(const std::string& proxyUrl, const std::string& directoryName) {
    const std::size_t before = reports().size();
    auto run = sessionVia(proxyUrl, directoryName);
    ASSERT_TRUE(waitReport([](const auto&) { return true; }, before + 1)) << run->errors();
    run->signal(SIGINT);
    EXPECT_EQ(run->wait(), 0) << run->errors();
    EXPECT_EQ(run->errors(), "");
  }

  static Result<ForwardProxy>* shared;
};

Result<ForwardProxy>* ProxySuite::shared = nullptr;

// The wallet at https://wallet.korva.test:<port>, its certificate naming that host.
class ThroughAForwardProxy : public ProxySuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(*shared) << shared->error().text();
    const std::uint16_t port = testsupport::freePort();
    authority = std::string(kWalletHost) + ":" + std::to_string(port);
    state = work.path() / "wallet";
    const fs::path log = work.path() / "wallet.log";
    auto started = testsupport::WalletService::start({.program = KORVA_WALLET_DEV,
                                                      .genesis = KORVAVESK_GENESIS_HASH,
                                                      .state = state,
                                                      .log = log,
                                                      .extraArguments = {"--origin", "https://" + authority}},
                                                     port);
    ASSERT_TRUE(started) << started.error().text() << "\n" << readText(log);
    wallet.emplace(std::move(*started));
    adminPort = wallet->adminPort();
  }

  std::string authority;  // wallet.korva.test:<port>
};

TEST_F(ThroughAForwardProxy, PairAndRunGoThroughTheTunnel) {
  Outcome paired = pairVia(proxy().url(), "companion");
  ASSERT_EQ(paired.exitStatus, 0) << paired.err << proxy().logs();
  EXPECT_EQ(paired.out, "Paired. Run korvavesk run --data-dir companion\n");
  runUntilTwoReports(proxy().url(), "companion");

  // Both programs have ended, so both tunnels are closed and logged: one for pair, at least one for run
  // (its refresh, control reads and reports share a connection while it stays up).
  ASSERT_TRUE(proxy().logCaughtUp()) << proxy().logs();
  const auto tunnels = proxy().connects(authority);
  EXPECT_GE(tunnels.size(), 2u) << proxy().logs();
  for (const auto& line : tunnels) EXPECT_NE(line.find("TCP_TUNNEL/200"), std::string::npos) << line;
}

TEST_F(ThroughAForwardProxy, ARefusedTunnelFailsPairAndRun) {
  Outcome refused = pairVia(proxy().refusingUrl(), "companion");
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err, kUnavailable);
  EXPECT_EQ(refused.out, "");

  ASSERT_EQ(pairVia(proxy().url(), "companion").exitStatus, 0);
  Outcome run = companionVia(proxy().refusingUrl(),
                             {"run", "--data-dir", directory().string(), "--node-binary", brokenParticipant()});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, kUnavailable);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(reports().empty());  // the refresh failed: no poll began

  ASSERT_TRUE(proxy().logCaughtUp()) << proxy().logs();
  const auto denied = proxy().connects(authority);
  ASSERT_GE(denied.size(), 3u) << proxy().logs();  // pair refused, pair through, run refused
  EXPECT_EQ(std::count_if(denied.begin(), denied.end(),
                          [](const std::string& line) { return line.find("TCP_DENIED/403") != std::string::npos; }),
            2)
      << proxy().logs();
}

TEST_F(ThroughAForwardProxy, ATunnelDroppedMidExchangeEndsRun) {
  // A proxy of its own, stopped while the tunnel carries a control read the wallet holds back.
  auto own = ForwardProxy::start({std::string(kWalletHost)});
  ASSERT_TRUE(own) << own.error().text();
  ASSERT_EQ(pairVia(own->url(), "companion").exitStatus, 0);
  hold("control-read");
  auto run = sessionVia(own->url(), "companion");
  ASSERT_TRUE(waitHeld("control-read")) << run->errors() << own->logs();
  own->stop();
  EXPECT_EQ(run->wait(), 1);
  EXPECT_EQ(run->errors(), kUnavailable);
}

// The wallet at its loopback origin (https://127.0.0.1:<port>), a proxy set all the same.
class BesideAForwardProxy : public ProxySuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(*shared) << shared->error().text();
    RunEndToEnd::SetUp();
  }
};

TEST_F(BesideAForwardProxy, ALoopbackOriginNeverGoesThroughTheProxy) {
  // The proxy named is the refusing one: anything sent through it would fail.
  Outcome paired = pairVia(proxy().refusingUrl(), "via-proxy");
  ASSERT_EQ(paired.exitStatus, 0) << paired.err;
  runUntilTwoReports(proxy().refusingUrl(), "via-proxy");
  ASSERT_TRUE(proxy().logCaughtUp()) << proxy().logs();
  EXPECT_TRUE(proxy().accessLines(":" + std::to_string(wallet->port()) + " ").empty()) << proxy().logs();
}

}  // namespace
}  // namespace korva::e2e
