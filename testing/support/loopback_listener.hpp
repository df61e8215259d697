#pragma once
// For the Asio-based servers only: this header brings in Asio.
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>

namespace korva::testsupport {

// Opens `acceptor` listening on 127.0.0.1 at `port` (0: any free port). A server that restarts takes
// its port back at once (on POSIX through address reuse).
boost::system::error_code listenOnLoopback(boost::asio::ip::tcp::acceptor& acceptor, std::uint16_t port);

}  // namespace korva::testsupport
