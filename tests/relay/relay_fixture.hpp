#pragma once
// What the relay tests share: the reference wallet service as its real executable (TLS on 127.0.0.1
// with a CA made at test time) with one enrolled node, an I/O thread for the bridge, and a local
// client that plays the participant with every wait bounded.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/context.hpp"
#include "json/schema.hpp"
#include "net/client.hpp"
#include "relay/bridge.hpp"
#include "relay/connection.hpp"
#include "relay/local_client.hpp"
#include "support/temporary_directory.hpp"
#include "support/wallet_service.hpp"

namespace korva::relaytest {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Duration = std::chrono::steady_clock::duration;
using namespace std::chrono_literals;

// The relay's pattern for a scripted binary message of `size` bytes.
std::string scriptedPayload(std::size_t size);

struct RelaySession {
  std::string NodeID;
  std::string Offered;
  std::int64_t MessagesIn = 0;
  std::int64_t BytesIn = 0;
  std::int64_t LargestIn = 0;
  std::int64_t TextIn = 0;
  std::int64_t Pongs = 0;
  bool CloseReceived = false;
  std::int64_t CloseCode = 0;
  bool Ended = false;
};

struct RelayState {
  std::vector<RelaySession> Sessions;
};

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The settings of the enrolled node: the manifest's relay URL, its token, the test CA.
  relay::BridgeSettings settings() const;
  // A bridge on the test's I/O context under `stop` (the test's own stop signal by default).
  std::uint16_t bridge(const relay::BridgeSettings& settings);
  std::uint16_t bridge() { return bridge(settings()); }

  // Runs bridgeConnection once for a fresh local connection, driven by `drive`; its result.
  Status bridgeOnce(const relay::BridgeSettings& settings, const std::function<void(LocalClient&)>& drive);

  // The operator plane of the reference wallet service.
  void script(const std::string& json);
  void fault(int status);
  RelayState relayState();
  // The last session once it has ended (within a generous bound).
  RelaySession endedSession();

  testsupport::TemporaryDirectory directory;
  std::optional<testsupport::WalletService> wallet;
  std::string adminUrl;
  std::string caFile;
  std::string relayUrl;
  std::string token;
  net::Client client = net::client(8s);

  asio::io_context io;
  Context stop = Context::background().withCancel();

 private:
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread ioThread_;
};

}  // namespace korva::relaytest

template <>
struct korva::json::Schema<korva::relaytest::RelaySession> {
  using S = relaytest::RelaySession;
  static constexpr auto fields =
      std::tuple{field("nodeId", &S::NodeID),         field("offered", &S::Offered),
                 field("messagesIn", &S::MessagesIn), field("bytesIn", &S::BytesIn),
                 field("largestIn", &S::LargestIn),   field("textIn", &S::TextIn),
                 field("pongs", &S::Pongs),           field("closeReceived", &S::CloseReceived),
                 field("closeCode", &S::CloseCode),   field("ended", &S::Ended)};
};

template <>
struct korva::json::Schema<korva::relaytest::RelayState> {
  static constexpr auto fields = std::tuple{field("sessions", &relaytest::RelayState::Sessions)};
};
