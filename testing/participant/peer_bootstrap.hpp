#pragma once
// The substitute's one connection to its bootstrap peer. It says "KORVA-PEER-HELLO <own peer id>\n", expects
// "KORVA-BOOTSTRAP-HELLO <bootstrap peer id>\n" back, and counts the bootstrap peer as connected from
// then until the connection ends; it dials again after a short pause, for as long as it runs.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "participant/peer_config.hpp"

namespace korva::peer {

inline constexpr std::string_view kPeerHello = "KORVA-PEER-HELLO ";
inline constexpr std::string_view kBootstrapHello = "KORVA-BOOTSTRAP-HELLO ";

// `connected` is called with true after the greeting and with false when that connection ends.
// `greetingLimit` is asked at every dial how long to wait for the greeting.
void keepBootstrapConnection(boost::asio::io_context& io, BootstrapAddress address, std::string ownPeerId,
                             std::function<void(bool)> connected,
                             std::function<std::chrono::milliseconds()> greetingLimit);

}  // namespace korva::peer
