// The Windows program's way to the wallet service, under Wine against the reference wallet service
// running natively on Linux: requests through the program's own client (libcurl) and one connection
// through the relay bridge (Beast over OpenSSL) to the relay's bootstrap peer. Trust comes from
// SSL_CERT_FILE, read from the environment as the command front reads it, naming the CA the service
// made at its start.
//
// scripts/test-windows starts the service and runs this with the path of its ready.json as the one
// argument; it is no CTest test, since the service is a Linux program.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <thread>

#include "core/context.hpp"
#include "json/decode.hpp"
#include "net/client.hpp"
#include "net/client_options.hpp"
#include "net/request.hpp"
#include "net/wallet_records.hpp"
#include "platform/platform.hpp"
#include "platform/process_environment.hpp"
#include "relay/bridge.hpp"
#include "relay/local_client.hpp"
#include "support/read_text.hpp"

namespace korva::relaytest {
namespace {

// The command line's path of the service's ready.json, set once in main before any test runs.
std::string gReadyFile;

struct WalletState {
  std::string Origin;
  std::string GenesisHash;
};

}  // namespace
}  // namespace korva::relaytest

template <>
struct korva::json::Schema<korva::relaytest::WalletState> {
  static constexpr auto fields = std::tuple{field("origin", &korva::relaytest::WalletState::Origin),
                                            field("genesisHash", &korva::relaytest::WalletState::GenesisHash)};
};

namespace korva::relaytest {
namespace {

constexpr auto kLimit = std::chrono::seconds(30);

class WalletProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    auto decoded = json::decode<nettest::ReadyFile>(testsupport::readText(platform::utf8Path(gReadyFile)));
    ASSERT_TRUE(decoded) << "cannot read " << gReadyFile;
    ready = *decoded;
    ASSERT_FALSE(options.trust.caFile.empty()) << "SSL_CERT_FILE must name the service's CA";
  }

  // A node enrolled through the program's client: an invitation from the operator plane, then the
  // enrolment that hands out the manifest and the bearer token.
  nettest::Enrolled enrol() {
    nettest::Minted minted;
    Status status = net::request(Context::background(), client, "POST", ready.AdminUrl + "/admin/invitations", "",
                                 net::none, minted);
    EXPECT_TRUE(status) << status.error().text();
    nettest::Enrolled enrolled;
    status = net::request(Context::background(), client, "POST", ready.Origin + "/api/wallet/nodes/enroll", "",
                          nettest::Enrolment{.Label = "wine probe", .PairingToken = minted.Invite.PairingToken},
                          enrolled);
    EXPECT_TRUE(status) << status.error().text();
    return enrolled;
  }

  nettest::ReadyFile ready;
  net::ClientOptions options = net::clientOptions(platform::environmentEntries());
  net::Client client = net::client(kLimit, options);
};

TEST_F(WalletProbe, RequestsGoThroughTheClientTrustingTheServicesCa) {
  const nettest::Enrolled enrolled = enrol();
  EXPECT_FALSE(enrolled.Token.empty());
  EXPECT_TRUE(enrolled.Manifest.RelayURL.starts_with("wss://127.0.0.1:")) << enrolled.Manifest.RelayURL;

  WalletState state;
  Status status = net::request(Context::background(), client, "GET", ready.AdminUrl + "/admin/state", "", net::none,
                               state);
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(state.Origin, ready.Origin);
  EXPECT_EQ(state.GenesisHash, enrolled.Manifest.GenesisHash);

  // The service's origin is TLS. With SSL_CERT_FILE's CA an enrolment with an unknown token reaches
  // the service, which rejects it; without SSL_CERT_FILE the system's store is trusted, which lacks
  // that CA, and the service is never reached.
  const nettest::Enrolment unknown{.Label = "wine probe", .PairingToken = std::string(43, 'x')};
  nettest::Enrolled ignored;
  Status rejected = net::request(Context::background(), client, "POST", ready.Origin + "/api/wallet/nodes/enroll", "",
                                 unknown, ignored);
  ASSERT_FALSE(rejected);
  EXPECT_TRUE(rejected.error().text().starts_with("companion request rejected (HTTP 4")) << rejected.error().text();
  net::Client systemTrust = net::client(kLimit);
  Status unreachable = net::request(Context::background(), systemTrust, "POST",
                                    ready.Origin + "/api/wallet/nodes/enroll", "", unknown, ignored);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), net::kEndpointUnavailable);
}

TEST_F(WalletProbe, OneConnectionCrossesTheRelayToTheBootstrapPeerAndBack) {
  const nettest::Enrolled enrolled = enrol();
  ASSERT_FALSE(enrolled.Token.empty());

  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread ioThread([&io] { io.run(); });
  const Context stop = Context::background().withCancel();
  auto bridged = [&](const TrustAnchors& trust) {
    // Under Wine the test build's stand-in judges the connection by its Unix owner: the probe's own.
    auto port = relay::startBridge(io, stop,
                                   {.relayUrl = enrolled.Manifest.RelayURL,
                                    .token = enrolled.Token,
                                    .trust = trust,
                                    .owner = platform::participantSockets()});
    EXPECT_TRUE(port) << port.error().text();
    return port ? *port : std::uint16_t{0};
  };

  LocalClient local;
  ASSERT_TRUE(local.connect(bridged(options.trust)));
  ASSERT_TRUE(local.write(kHello));
  EXPECT_EQ(local.read(kHelloAnswer.size()), "KORVA-BOOTSTRAP-HELLO " + enrolled.Manifest.BootstrapPeerID + "\n");
  // Every byte value, in a stretch longer than one read, echoed unchanged.
  std::string data(256 * 1024, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 256) % 256);
  ASSERT_TRUE(local.write(data));
  const std::string echoed = local.read(data.size());
  EXPECT_EQ(echoed.size(), data.size());
  EXPECT_TRUE(echoed == data) << "the echo differs from what was sent";
  local.close();

  // A bridge that trusts the system's store cannot dial the relay: its connection is closed unanswered.
  LocalClient refused;
  ASSERT_TRUE(refused.connect(bridged({})));
  std::string before;
  EXPECT_TRUE(refused.closedWithin(kLimit, &before));
  EXPECT_EQ(before, "");

  stop.cancel();
  work.reset();
  ioThread.join();
}

}  // namespace
}  // namespace korva::relaytest

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: wallet_probe_test [gtest flags] <ready.json of a running korva-wallet-dev>\n");
    return 2;
  }
  korva::relaytest::gReadyFile = argv[1];
  return RUN_ALL_TESTS();
}
