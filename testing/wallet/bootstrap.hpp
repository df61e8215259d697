#pragma once
// The built-in bootstrap peer: a loopback TCP listener that the relay joins sessions to when no other
// bootstrap address is given. It speaks the greeting the substitute participant expects, then echoes.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace korva::wallet {

inline constexpr std::string_view kPeerHello = "KORVA-PEER-HELLO ";
inline constexpr std::string_view kBootstrapHello = "KORVA-BOOTSTRAP-HELLO ";
// A greeting line longer than this is refused.
inline constexpr std::size_t kLongestHello = 1024;

// The participant's peer id from its greeting line (without the line feed), or none when the line is
// not a greeting.
std::optional<std::string_view> peerHello(std::string_view line);

// Listens on 127.0.0.1 at a free port and serves on `io`; `peerId` tells the id to greet with (the
// served manifest's bootstrapPeerId at the time of the greeting).
Result<boost::asio::ip::tcp::endpoint> startBootstrapPeer(boost::asio::io_context& io,
                                                           std::function<std::string()> peerId);

}  // namespace korva::wallet
