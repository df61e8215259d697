#pragma once
// Listening on the loopback interface, as the relay bridge, the participant's port and the dashboard
// do: 127.0.0.1 only, so nothing outside this machine reaches them.
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>

#include "core/error.hpp"

namespace korva {

// Opens `acceptor`, binds it to 127.0.0.1:`port` (0: a free port the system picks) and listens;
// returns the port it got. Fails with "listen 127.0.0.1:<port>: <the system's reason>", the acceptor
// then closed.
Result<std::uint16_t> listenOnLoopback(boost::asio::ip::tcp::acceptor& acceptor, std::uint16_t port = 0);

}  // namespace korva
