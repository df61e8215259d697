#include "support/loopback_listener.hpp"

namespace korva::testsupport {

boost::system::error_code listenOnLoopback(boost::asio::ip::tcp::acceptor& acceptor, std::uint16_t port) {
  using boost::asio::ip::tcp;
  boost::system::error_code ec;
  tcp::endpoint endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor.open(endpoint.protocol(), ec);
#ifndef _WIN32
  // Address reuse lets a restarting server take its port back at once. Windows allows that without
  // the option, and there SO_REUSEADDR would also let the listener bind a port that another program
  // is listening on.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  return ec;
}

}  // namespace korva::testsupport
