#pragma once
// One bridged connection: the participant's local TCP connection carried over one relay WebSocket.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/error.hpp"
#include "relay/bridge.hpp"
#include "relay/relay_url.hpp"

namespace korva::relay {

inline constexpr std::string_view kRelayUnavailable = "relay unavailable or enrollment revoked";
inline constexpr std::string_view kProtocolMismatch = "relay protocol mismatch";
inline constexpr std::string_view kNonBinaryFrame = "non-binary relay frame";

inline constexpr std::string_view kSubprotocol = "korva-p2p-v1";
// The largest message either way, the local read buffer and the WebSocket write buffer.
inline constexpr std::size_t kLargestMessage = 65'536;

// Where and how the relay is reached; shared by every connection of a bridge.
struct RelayTarget {
  Result<RelayEndpoint> endpoint;  // an unusable URL fails every dial
  std::string token;
  boost::asio::ssl::context* tls;
  std::chrono::milliseconds dialLimit = kDialLimit;
};

// Carries `local` until either side ends and returns why it ended. Both connections are closed when
// it returns, and its helper tasks have finished.
boost::asio::awaitable<Status> bridgeConnection(const Context& stop, boost::asio::ip::tcp::socket local,
                                                const RelayTarget& relay);

}  // namespace korva::relay
