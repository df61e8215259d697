#pragma once
// The participant's side of one bridged connection, every wait bounded, and the greeting the
// reference wallet service's bootstrap peer answers before it echoes.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace korva::relaytest {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Duration = std::chrono::steady_clock::duration;
using namespace std::chrono_literals;

// The reference wallet service's built-in bootstrap peer.
inline constexpr std::string_view kBootstrapPeerId = "12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR";
inline const std::string kHello = "KORVA-PEER-HELLO 12D3KooWRelayTestParticipant\n";
inline const std::string kHelloAnswer = "KORVA-BOOTSTRAP-HELLO " + std::string(kBootstrapPeerId) + "\n";

class LocalClient {
 public:
  // Takes the socket's descriptor now, so that a connect later needs none.
  bool open();
  bool connect(std::uint16_t port);
  // False when the write failed or did not finish within `limit`.
  bool write(std::string_view bytes, Duration limit = 30s);
  // Up to `count` bytes: fewer when the connection ended, failed or `limit` passed.
  std::string read(std::size_t count, Duration limit = 30s);
  // True when the connection was closed by the other side (end of stream or reset) within `limit`;
  // whatever arrived before is appended to `before`.
  bool closedWithin(Duration limit, std::string* before = nullptr);
  // The greeting through bridge and relay to the bootstrap peer and back.
  bool greet();
  void close();

 private:
  template <class Start>
  bool bounded(Duration limit, Start start);

  asio::io_context io_;
  tcp::socket socket_{io_};
};

}  // namespace korva::relaytest
