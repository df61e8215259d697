// The relay bridge against the reference relay: bridging, the slot limit, message sizes, the relay's
// misbehaviours, refusals, unreachable and silent relays, a relay that stops reading, and the stop
// signal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <mutex>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "relay_fixture.hpp"
#include "support/certificates.hpp"
#include "support/eventually.hpp"
#include "support/https_server.hpp"

namespace korva::relaytest {
namespace {

// A port on 127.0.0.1 that refuses connections: bound for a moment, then let go.
std::uint16_t closedPort() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

TEST_F(RelayTest, CarriesBytesBothWaysWithTheSubprotocolAndTheToken) {
  LocalClient local;
  ASSERT_TRUE(local.connect(bridge()));
  ASSERT_TRUE(local.greet());
  std::string data = scriptedPayload(1000);
  ASSERT_TRUE(local.write(data));
  EXPECT_EQ(local.read(data.size()), data);
  local.close();
  RelaySession session = endedSession();
  EXPECT_EQ(session.Offered, "korva-p2p-v1");
  EXPECT_EQ(session.BytesIn, static_cast<std::int64_t>(kHello.size() + data.size()));
  // The participant's close drops the secure connection without a WebSocket close message.
  EXPECT_FALSE(session.CloseReceived);
}

TEST_F(RelayTest, AFifthConnectionIsClosedAtOnceAndASlotComesBackWhenOneEnds) {
  std::uint16_t port = bridge();
  std::vector<std::unique_ptr<LocalClient>> open;
  for (int i = 0; i < 4; ++i) {
    open.push_back(std::make_unique<LocalClient>());
    ASSERT_TRUE(open.back()->connect(port));
    ASSERT_TRUE(open.back()->greet()) << "connection " << i;
  }
  LocalClient fifth;
  ASSERT_TRUE(fifth.connect(port));
  std::string before;
  EXPECT_TRUE(fifth.closedWithin(30s, &before));
  EXPECT_EQ(before, "");
  // The four are unaffected.
  for (auto& other : open) {
    EXPECT_TRUE(other->write("still here"));
    EXPECT_EQ(other->read(10), "still here");
  }

  open.front()->close();
  // The slot returns once that connection is fully closed; until then a new one is refused.
  bool bridgedAgain = false;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!bridgedAgain && std::chrono::steady_clock::now() < deadline) {
    LocalClient again;
    ASSERT_TRUE(again.connect(port));
    bridgedAgain = again.greet();
    if (!bridgedAgain) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(bridgedAgain);
}

// The process out of descriptors, as under a low `ulimit -n`: the accept fails, and the listener
// tries again instead of ending, so the participant's connection is bridged once descriptors are
// free. The operator log hears of it once each way.
TEST_F(RelayTest, AFailedAcceptIsTriedAgainAndTold) {
#if defined(__SANITIZE_ADDRESS__)
  // UBSan's check of a virtual call's object opens a pipe to probe memory; in a process out of
  // descriptors that fails, and the runtime reports every virtual call as one on a bad object.
  GTEST_SKIP() << "the undefined-behaviour sanitizer's runtime needs descriptors of its own";
#endif
  std::mutex mutex;
  std::vector<std::string> told;
  relay::BridgeSettings logged = settings();
  logged.tell = [&](std::string_view line) {
    std::lock_guard lock(mutex);
    told.emplace_back(line);
  };
  auto lines = [&] {
    std::lock_guard lock(mutex);
    return told;
  };
  const std::uint16_t port = bridge(logged);
  LocalClient local;
  ASSERT_TRUE(local.open());

  rlimit limits{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limits), 0);
  const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  {
    // Every descriptor below the lowest free one is taken, so no new one can be made; those above
    // stay usable.
    rlimit tight = limits;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    struct Restore {
      const rlimit& limits;
      ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limits); }
    } restore{limits};
    ASSERT_TRUE(local.connect(port));  // completed by the system, waiting for the bridge's accept
    ASSERT_TRUE(testsupport::eventually([&] { return !lines().empty(); }));
  }
  EXPECT_TRUE(local.greet()) << "the waiting connection was bridged once descriptors were free";
  const auto all = lines();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0].starts_with(relay::kLogAcceptFailing)) << all[0];
  EXPECT_NE(all[0].find("open files"), std::string::npos) << all[0];
  EXPECT_EQ(all[1], relay::kLogAcceptingAgain);
}

// Claims the connections the bridge asks about only while told to, and keeps what it was asked.
class SwitchedOwner final : public platform::LoopbackOwner {
 public:
  void adopt(const platform::Process&) override {}
  bool ownsConnection(const platform::SocketEnd& ours, const platform::SocketEnd& peer) override {
    std::lock_guard lock(mutex_);
    asked_.emplace_back(ours, peer);
    return claiming_;
  }
  platform::Listener listener(std::uint16_t) override { return platform::Listener::none; }

  void claim() {
    std::lock_guard lock(mutex_);
    claiming_ = true;
  }
  std::vector<std::pair<platform::SocketEnd, platform::SocketEnd>> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::mutex mutex_;
  bool claiming_ = false;
  std::vector<std::pair<platform::SocketEnd, platform::SocketEnd>> asked_;
};

TEST_F(RelayTest, AConnectionItsOwnerDoesNotClaimIsClosedAtOnceAndCostsNoSlot) {
  auto owner = std::make_shared<SwitchedOwner>();
  relay::BridgeSettings settingsWithOwner = settings();
  settingsWithOwner.owner = owner;
  const std::uint16_t port = bridge(settingsWithOwner);
  const std::size_t sessions = relayState().Sessions.size();

  // More strangers than there are slots, each holding on to its end.
  std::vector<std::unique_ptr<LocalClient>> strangers;
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    strangers.push_back(std::make_unique<LocalClient>());
    ASSERT_TRUE(strangers.back()->connect(port));
    std::string before;
    EXPECT_TRUE(strangers.back()->closedWithin(30s, &before));
    EXPECT_EQ(before, "");
  }
  const auto asked = owner->asked();
  ASSERT_EQ(asked.size(), 6u);
  for (const auto& [ours, peer] : asked) {
    EXPECT_EQ(ours, (platform::SocketEnd{platform::ipv4Address(127, 0, 0, 1), port}));
    EXPECT_EQ(peer.address, platform::ipv4Address(127, 0, 0, 1));
    EXPECT_NE(peer.port, 0);
  }

  // Every slot is still free, and the relay was never dialled for a stranger.
  owner->claim();
  std::vector<std::unique_ptr<LocalClient>> own;
  for (int i = 0; i < 4; ++i) {
    own.push_back(std::make_unique<LocalClient>());
    ASSERT_TRUE(own.back()->connect(port));
    EXPECT_TRUE(own.back()->greet()) << "connection " << i;
  }
  LocalClient fifth;
  ASSERT_TRUE(fifth.connect(port));
  EXPECT_TRUE(fifth.closedWithin(30s));
  EXPECT_EQ(relayState().Sessions.size(), sessions + 4);
}

TEST_F(RelayTest, WithoutAnOwnerNoConnectionIsCarried) {
  relay::BridgeSettings ownerless = settings();
  ownerless.owner = nullptr;
  const std::uint16_t port = bridge(ownerless);
  const std::size_t sessions = relayState().Sessions.size();
  LocalClient local;
  ASSERT_TRUE(local.connect(port));
  EXPECT_TRUE(local.closedWithin(30s));
  EXPECT_EQ(relayState().Sessions.size(), sessions);
}

TEST_F(RelayTest, RelayMessagesThatKeepTheConnection) {
  struct Case {
    const char* name;
    const char* script;
    std::string delivered;  // what the scripted messages write to the participant
    std::int64_t pongs;
  };
  const Case cases[] = {
      {"empty binary message writes nothing", R"({"send":[{"binary":0}]})", "", 0},
      {"message of exactly the limit", R"({"send":[{"binary":65536}]})", scriptedPayload(65536), 0},
      {"message of exactly the limit in frames, an empty one among them",
       R"({"send":[{"fragments":[1,40000,0,25535]}]})", scriptedPayload(65536), 0},
      {"messages one after another, empty ones among them",
       R"({"send":[{"binary":3},{"binary":0},{"fragments":[0,0]},{"binary":65536}]})",
       scriptedPayload(3) + scriptedPayload(65536), 0},
      {"ping is answered", R"({"send":[{"ping":"are you there"}]})", "", 1},
      // Nothing more arrives after the ping: the message must not wait for more data behind it.
      {"message, then a ping", R"({"send":[{"binary":1000},{"ping":"are you there"}]})", scriptedPayload(1000), 1},
  };
  std::uint16_t port = bridge();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    script(test.script);
    LocalClient local;
    ASSERT_TRUE(local.connect(port));
    if (!test.delivered.empty()) {
      EXPECT_EQ(local.read(test.delivered.size()), test.delivered);
    }
    EXPECT_TRUE(local.greet());
    local.close();
    RelaySession session = endedSession();
    EXPECT_EQ(session.Pongs, test.pongs);
  }
}

TEST_F(RelayTest, RelayMisbehaviourEndsOnlyThatConnectionWithItsError) {
  struct Case {
    const char* name;
    std::string script;
    std::optional<std::string_view> error;  // none: the WebSocket client's own error
    std::int64_t closeCode;                 // what the bridge told the relay, 0 for nothing
    std::size_t delivered = 0;              // scripted bytes that reach the participant before the end
  };
  const Case cases[] = {
      {"no subprotocol selected", R"({"subprotocol":""})", relay::kProtocolMismatch, 0},
      {"another subprotocol selected", R"({"subprotocol":"korva-p2p-v2"})", relay::kProtocolMismatch, 0},
      {"text message", R"({"send":[{"text":"hello"}]})", relay::kNonBinaryFrame, 0},
      // Longer than a TLS record, so that it arrives in several pieces.
      {"long text message after a binary one",
       R"({"send":[{"binary":1000},{"text":")" + std::string(40'000, 't') + R"("}]})", relay::kNonBinaryFrame, 0,
       1000},
      {"message over the limit", R"({"send":[{"binary":65537}]})", std::nullopt, 1009},
      // Pieces are forwarded as they arrive: the frames before the one that passes the limit are gone.
      {"message over the limit in frames", R"({"send":[{"fragments":[65536,1]}]})", std::nullopt, 1009, 65536},
      {"relay drops the connection", R"({"then":"close"})", std::nullopt, 0},
      {"relay sends a close message", R"({"then":"close-message"})", std::nullopt, 1000},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    script(test.script);
    std::string received;
    bool closed = false;
    Status result = bridgeOnce(settings(), [&](LocalClient& local) {
      closed = local.closedWithin(30s, &received);
    });
    EXPECT_TRUE(closed);
    ASSERT_FALSE(result);
    if (test.error) {
      EXPECT_EQ(result.error().text(), *test.error);
    } else {
      EXPECT_EQ(result.error().kind(), Error::Kind::platform) << result.error().text();
    }
    // Nothing of a text message, nor of the frame that breaks the limit, reaches the participant.
    EXPECT_EQ(received.size(), test.delivered);
    EXPECT_TRUE(received == scriptedPayload(test.delivered)) << "other bytes than the scripted ones arrived";
    RelaySession session = endedSession();
    EXPECT_EQ(session.CloseCode, test.closeCode);
  }
  // The bridge itself keeps going: the next connection is bridged.
  script("{}");
  LocalClient local;
  ASSERT_TRUE(local.connect(bridge()));
  EXPECT_TRUE(local.greet());
}

TEST_F(RelayTest, RefusedUpgradeIsRelayUnavailable) {
  struct Case {
    const char* name;
    std::string token;
    int fault;
  };
  const Case cases[] = {
      {"no token", "", 0},
      {"unknown token", std::string(43, 'x'), 0},
      {"403 from the relay", token, 403},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fault(test.fault);
    relay::BridgeSettings refused = settings();
    refused.token = test.token;
    bool closed = false;
    Status result = bridgeOnce(refused, [&](LocalClient& local) { closed = local.closedWithin(30s); });
    EXPECT_TRUE(closed);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), relay::kRelayUnavailable);
  }
  EXPECT_TRUE(relayState().Sessions.empty());
}

TEST_F(RelayTest, ALargeLocalWriteArrivesAsOrderedMessagesWithinTheLimit) {
  LocalClient local;
  ASSERT_TRUE(local.connect(bridge()));
  ASSERT_TRUE(local.greet());
  std::string data = scriptedPayload(100'000);
  ASSERT_TRUE(local.write(data));
  EXPECT_EQ(local.read(data.size()), data);
  local.close();
  RelaySession session = endedSession();
  EXPECT_EQ(session.BytesIn, static_cast<std::int64_t>(kHello.size() + data.size()));
  EXPECT_LE(session.LargestIn, 65536);
  EXPECT_GE(session.MessagesIn, 3);  // the greeting, then at least two for 100,000 bytes
  EXPECT_EQ(session.TextIn, 0);
}

TEST_F(RelayTest, UnreachableOrSilentRelayEndsTheConnectionWithinTheDialLimit) {
  auto certificates = testsupport::makeCertificates(directory.path());
  ASSERT_TRUE(certificates);
  auto silentTcp = testsupport::HttpsServer::start(
      *certificates, [](const testsupport::SeenRequest&) { return testsupport::Reply{}; }, {.handshake = false});
  auto silentHttp = testsupport::HttpsServer::start(
      *certificates, [](const testsupport::SeenRequest&) { return testsupport::Reply{.silent = true}; });
  ASSERT_TRUE(silentTcp && silentHttp);
  struct Case {
    const char* name;
    std::string url;
    bool waitsForTheLimit;
    std::chrono::milliseconds dialLimit;
  };
  // The product's limit once; a shorter one where the limit's length is not the point.
  const Case cases[] = {
      {"nothing listens", "wss://127.0.0.1:" + std::to_string(closedPort()) + "/api/wallet/nodes/relay", false,
       relay::kDialLimit},
      {"no TLS handshake", "wss://127.0.0.1:" + std::to_string((*silentTcp)->port()) + "/relay", true,
       relay::kDialLimit},
      {"no upgrade answer", "wss://127.0.0.1:" + std::to_string((*silentHttp)->port()) + "/relay", true, 1s},
      {"not a relay URL", "https://127.0.0.1:1/relay", false, relay::kDialLimit},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    relay::BridgeSettings silent = settings();
    silent.relayUrl = test.url;
    silent.trust.caFile = certificates->caCertificate.string();
    silent.dialLimit = test.dialLimit;
    bool closed = false;
    auto started = std::chrono::steady_clock::now();
    Status result = bridgeOnce(silent, [&](LocalClient& local) { closed = local.closedWithin(40s); });
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(closed);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), relay::kRelayUnavailable);
    // The limit is real: a silent relay is given the whole of it (less a margin for clock granularity).
    if (test.waitsForTheLimit) {
      EXPECT_GE(took, test.dialLimit - 100ms);
    }
  }
}

TEST_F(RelayTest, ARelayThatStopsReadingFailsTheWriteAfterFifteenSecondsEndingOnlyThatConnection) {
  std::uint16_t port = bridge();
  script(R"({"then":"stall"})");
  LocalClient stalled;
  ASSERT_TRUE(stalled.connect(port));
  // The upgrade has happened once the relay knows the session; later sessions behave again.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (relayState().Sessions.empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(20ms);
  }
  script("{}");
  LocalClient healthy;
  ASSERT_TRUE(healthy.connect(port));
  ASSERT_TRUE(healthy.greet());

  // Write until the bridge gives up: once the socket buffers are full, the relay write waits.
  std::string chunk = scriptedPayload(1 << 20);
  auto started = std::chrono::steady_clock::now();
  bool failed = false;
  for (int i = 0; i < 256 && !failed; ++i) failed = !stalled.write(chunk, 60s);
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(failed || stalled.closedWithin(60s));
  EXPECT_GE(took, 14s);
  EXPECT_TRUE(healthy.write("still here"));
  EXPECT_EQ(healthy.read(10), "still here");
}

TEST_F(RelayTest, StopClosesTheListenerAndEveryConnectionIncludingOneStillDialling) {
  auto certificates = testsupport::makeCertificates(directory.path());
  ASSERT_TRUE(certificates);
  auto silent = testsupport::HttpsServer::start(
      *certificates, [](const testsupport::SeenRequest&) { return testsupport::Reply{}; }, {.handshake = false});
  ASSERT_TRUE(silent);
  std::uint16_t bridged = bridge();
  relay::BridgeSettings dialling = settings();
  dialling.relayUrl = "wss://127.0.0.1:" + std::to_string((*silent)->port()) + "/relay";
  std::uint16_t stuck = bridge(dialling);

  LocalClient open;
  ASSERT_TRUE(open.connect(bridged));
  ASSERT_TRUE(open.greet());
  LocalClient waiting;
  ASSERT_TRUE(waiting.connect(stuck));
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while ((*silent)->connections() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the bridge never dialled";
    std::this_thread::sleep_for(20ms);
  }

  auto cancelled = std::chrono::steady_clock::now();
  stop.cancel();
  EXPECT_TRUE(open.closedWithin(30s));
  EXPECT_TRUE(waiting.closedWithin(30s));
  // Well before the dial limit would have ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 6s);
  for (std::uint16_t port : {bridged, stuck}) {
    LocalClient refused;
    EXPECT_FALSE(refused.connect(port)) << "the listener on " << port << " still accepts";
  }
}

}  // namespace
}  // namespace korva::relaytest
