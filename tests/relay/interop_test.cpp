// The bridge against an independent WebSocket server, Node.js `ws`, so that a framing fault our own
// relay shares cannot pass unseen.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "relay_fixture.hpp"
#include "support/certificates.hpp"

namespace korva::relaytest {
namespace {

const std::string kToken = "interop-token-0123456789abcdefghijklmnop";

// Reads the whole file anew on each call, so a caller can poll a log that is still growing. A file
// that does not exist yet gives an empty vector.
std::vector<std::string> lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class WsInterop : public ::testing::Test {
 protected:
  // A skip or a failed assertion returns from here at once, and gtest still calls TearDown, which
  // therefore copes with members that were never set.
  void SetUp() override {
    std::filesystem::path interop = KORVA_INTEROP_DIR;
    if (std::string(KORVA_NODE).empty() || !std::filesystem::exists(KORVA_NODE)) {
      GTEST_SKIP() << "node is not installed (scripts/install-deps installs it)";
    }
    if (!std::filesystem::exists(interop / "node_modules" / "ws" / "package.json")) {
      GTEST_SKIP() << "the npm package ws is not in " << interop << " (scripts/install-deps installs it)";
    }
    auto files = testsupport::makeCertificates(directory.path());
    ASSERT_TRUE(files);
    certificates = *files;
    output = directory.path() / "ws_relay.log";
    auto started = testsupport::ChildProcess::start(
        KORVA_NODE,
        {(interop / "ws_relay.mjs").string(), certificates.serverCertificate.string(), certificates.serverKey.string(),
         kToken},
        output);
    ASSERT_TRUE(started) << started.error().text();
    relay.emplace(std::move(*started));
    auto deadline = std::chrono::steady_clock::now() + 30s;
    // The first output line is the sign that the server listens. wait(0ms) looks for an early exit
    // without blocking, so a server that dies fails the test within one poll and not after 30
    // seconds.
    while (lines(output).empty()) {
      ASSERT_FALSE(relay->wait(0ms)) << "ws_relay.mjs ended early";
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "ws_relay.mjs never listened";
      std::this_thread::sleep_for(20ms);
    }
    std::string first = lines(output).front();
    // Takes what stands between the first colon and the first closing brace: in {"port":4433}
    // these are at 7 and 12, so substr(8, 4) gives 4433.
    port = first.substr(first.find(':') + 1, first.find('}') - first.find(':') - 1);
    work.emplace(io.get_executor());
    ioThread = std::thread([this] { io.run(); });
  }

  void TearDown() override {
    stop.cancel();
    // While the guard exists io.run() does not return, even when idle, so the join below would
    // hang without this reset.
    work.reset();
    if (ioThread.joinable()) ioThread.join();
    if (relay) relay->stop();
  }

  // Gives 0 when the bridge did not start. EXPECT is used because ASSERT cannot stand in a
  // function that returns a value.
  std::uint16_t bridge(const std::string& token) {
    auto started = relay::startBridge(
        io, stop,
        {.relayUrl = "wss://localhost:" + port + "/api/wallet/nodes/relay",
         .token = token,
         .trust = {.caFile = certificates.caCertificate.string(), .caDirectory = {}},
         .owner = platform::participantSockets()});
    EXPECT_TRUE(started) << started.error().text();
    return started ? *started : 0;
  }

  // The JSON line of the first ended connection, once there is one.
  std::string closedLine() {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& line : lines(output)) {
        if (line.find("\"closed\"") != std::string::npos) return line;
      }
      std::this_thread::sleep_for(20ms);
    }
    // An empty string holds none of the fields a test looks for, so a time-out shows up as failed
    // checks there.
    return {};
  }

  // Declared first and so destroyed last, after the process whose log lies in it.
  testsupport::TemporaryDirectory directory;
  testsupport::CertificateFiles certificates;
  std::filesystem::path output;
  std::optional<testsupport::ChildProcess> relay;
  std::string port;
  asio::io_context io;
  Context stop = Context::background().withCancel();
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::thread ioThread;
};

TEST_F(WsInterop, BytesCrossBothWaysInOrderAndTheBridgeLeavesWithoutACloseMessage) {
  LocalClient local;
  ASSERT_TRUE(local.connect(bridge(kToken)));
  // Sizes that take each of the three WebSocket length encodings.
  for (std::size_t size : {100u, 1000u, 65536u, 200'000u}) {
    // As one frame, 100 bytes fit the 7-bit length, 1000 need the 16-bit one, and 65536 is the
    // first size that needs 64 bits.
    SCOPED_TRACE(size);
    std::string data = scriptedPayload(size);
    ASSERT_TRUE(local.write(data));
    EXPECT_EQ(local.read(size), data);
  }
  local.close();
  std::string closed = closedLine();
  EXPECT_NE(closed.find("\"offered\":\"korva-p2p-v1\""), std::string::npos) << closed;
  EXPECT_NE(closed.find("\"text\":0"), std::string::npos) << closed;
  EXPECT_NE(closed.find("\"pongs\":1"), std::string::npos) << closed;
  // ws reports 1006 when the connection ended without a close message.
  EXPECT_NE(closed.find("\"code\":1006"), std::string::npos) << closed;
}

TEST_F(WsInterop, ARefusedTokenClosesTheLocalConnection) {
  LocalClient local;
  ASSERT_TRUE(local.connect(bridge("not-the-interop-token-at-all-xxxxxxxx")));
  // The local connect succeeds even with the wrong token; the refusal shows only as the close,
  // with no byte handed to the participant before it.
  std::string before;
  EXPECT_TRUE(local.closedWithin(30s, &before));
  EXPECT_EQ(before, "");
}

}  // namespace
}  // namespace korva::relaytest
