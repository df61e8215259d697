/*
 * Starts a wallet service for each test, enrols one node with it and keeps an io_context running
 * on a thread of its own for the bridge under test. The test's thread plays the participant
 * through LocalClient and uses the admin URL to script the relay, set faults and read back what
 * the relay recorded. SetUp must have filled the URLs, the token and the CA file before settings()
 * or an admin helper is used. TearDown ends the bridges through the shared stop signal before it
 * stops the service.
 */
#include "relay_fixture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "consensus/valid_manifest.hpp"
#include "json/decode.hpp"
#include "net/request.hpp"
#include "net/wallet_records.hpp"
#include "relay/trust.hpp"
#include "support/read_text.hpp"

namespace korva::relaytest {

namespace {

using testing_manifest::kGenesis;
using testsupport::readText;

}  // namespace

// The letters repeat every 26 bytes: for size 28, indexes 26 and 27 give a and b again, so the
// payload ends in "zab".
std::string scriptedPayload(std::size_t size) {
  std::string payload(size, '\0');
  for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>('a' + i % 26);
  return payload;
}

// ---- RelayTest ------------------------------------------------------------------------------------

void RelayTest::SetUp() {
  auto started = testsupport::WalletService::start({.program = KORVA_WALLET_DEV,
                                                    .genesis = kGenesis,
                                                    .state = directory.path() / "state",
                                                    .log = directory.path() / "wallet.log",
                                                    .extraArguments = {}});
  ASSERT_TRUE(started) << started.error().text() << "\n" << readText(directory.path() / "wallet.log");
  wallet.emplace(std::move(*started));
  adminUrl = wallet->adminUrl();
  caFile = wallet->caFile().string();
  // As the command front would make them: the test CA, no proxy.
  client = net::client(8s, net::ClientOptions{.trust = {.caFile = caFile, .caDirectory = {}}, .proxy = {}});

  // Enrolment takes two calls: the admin side mints an invitation, and its pairing token is then
  // traded for the node's token and relay URL.
  nettest::Minted minted;
  auto status = net::request(Context::background(), client, "POST", adminUrl + "/admin/invitations", "", net::none,
                             minted);
  ASSERT_TRUE(status) << status.error().text();
  nettest::Enrolled enrolled;
  status = net::request(Context::background(), client, "POST", wallet->origin() + "/api/wallet/nodes/enroll", "",
                        nettest::Enrolment{.Label = "relay test", .PairingToken = minted.Invite.PairingToken},
                        enrolled);
  ASSERT_TRUE(status) << status.error().text();
  token = enrolled.Token;
  relayUrl = enrolled.Manifest.RelayURL;

  work_.emplace(io.get_executor());
  ioThread_ = std::thread([this] { io.run(); });
}

void RelayTest::TearDown() {
  stop.cancel();
  // Without this the idle io.run() would not return and the join would hang.
  work_.reset();
  // Returns only once every listener and connection has ended: the stop signal reaches them all.
  if (ioThread_.joinable()) ioThread_.join();
  // Empty when the service failed to start, in which case there is no exit code to check.
  if (wallet) {
    EXPECT_EQ(wallet->stop(10s), 0) << readText(directory.path() / "wallet.log");
  }
}

relay::BridgeSettings RelayTest::settings() const {
  // The test plays the participant, as this program's own user.
  return relay::BridgeSettings{.relayUrl = relayUrl,
                               .token = token,
                               .trust = {.caFile = caFile, .caDirectory = {}},
                               .owner = platform::participantSockets()};
}

std::uint16_t RelayTest::bridge(const relay::BridgeSettings& bridgeSettings) {
  auto port = relay::startBridge(io, stop, bridgeSettings);
  EXPECT_TRUE(port) << port.error().text();
  return port ? *port : 0;
}

Status RelayTest::bridgeOnce(const relay::BridgeSettings& bridgeSettings,
                             const std::function<void(LocalClient&)>& drive) {
  // The relay target points at tls, so both live in one heap object that stays where it is.
  struct Target {
    asio::ssl::context tls{asio::ssl::context::tls_client};
    relay::RelayTarget relay{.endpoint = std::unexpected(Error("")), .token = {}, .tls = nullptr};
  };
  auto target = std::make_shared<Target>();
  relay::trustAnchors(target->tls, bridgeSettings.trust);
  target->relay = relay::RelayTarget{
      .endpoint = relay::relayEndpoint(bridgeSettings.relayUrl), .token = bridgeSettings.token, .tls = &target->tls,
      .dialLimit = bridgeSettings.dialLimit};

  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  LocalClient local;
  // This succeeds before accept() is called on the same thread, because the system completes the
  // connection in the listening socket's queue.
  EXPECT_TRUE(local.connect(acceptor.local_endpoint().port()));
  tcp::socket accepted(io);
  acceptor.accept(accepted);
  auto result = std::make_shared<std::promise<Status>>();
  auto finished = result->get_future();
  // The completion handler holds target and result, so both outlive this call if the bridge is
  // still running after the 60 seconds.
  asio::co_spawn(io, relay::bridgeConnection(stop, std::move(accepted), target->relay),
                 [result, target](std::exception_ptr, Status status) { result->set_value(std::move(status)); });
  // Runs on the test's thread while the bridge runs on ioThread_, so drive may block on the
  // client.
  drive(local);
  EXPECT_EQ(finished.wait_for(60s), std::future_status::ready) << "bridgeConnection never returned";
  // get() would block for as long as the bridge has not returned, so after a time-out a default
  // Status goes back beside the recorded failure.
  return finished.wait_for(0s) == std::future_status::ready ? finished.get() : Status{};
}

void RelayTest::script(const std::string& json) {
  auto answer = net::exchange(Context::background(), client, "PUT", adminUrl + "/admin/relay", "", &json);
  ASSERT_TRUE(answer) << answer.error().text();
}

void RelayTest::fault(int status) {
  // For example, fault(503) sends {"relay":503}.
  std::string body = "{\"relay\":" + std::to_string(status) + "}";
  auto answer = net::exchange(Context::background(), client, "PUT", adminUrl + "/admin/faults", "", &body);
  ASSERT_TRUE(answer) << answer.error().text();
}

RelayState RelayTest::relayState() {
  RelayState state;
  auto status = net::request(Context::background(), client, "GET", adminUrl + "/admin/relay", "", net::none, state);
  EXPECT_TRUE(status) << status.error().text();
  return state;
}

RelaySession RelayTest::endedSession() {
  auto deadline = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    RelayState state = relayState();
    if (!state.Sessions.empty() && state.Sessions.back().Ended) return state.Sessions.back();
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the relay session never ended";
      // ADD_FAILURE does not end the test, so the caller still gets a value: the unfinished
      // session or, if there was none, one with default fields.
      return state.Sessions.empty() ? RelaySession{} : state.Sessions.back();
    }
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace korva::relaytest
