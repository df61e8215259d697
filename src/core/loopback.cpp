/*
 * Opens, binds and starts an acceptor, passing one error code along so that the first failed step
 * skips the rest and supplies the reason.
 */
#include "core/loopback.hpp"

#include <string>

#include "core/ascii.hpp"

namespace korva {

Result<std::uint16_t> listenOnLoopback(boost::asio::ip::tcp::acceptor& acceptor, std::uint16_t port) {
  namespace asio = boost::asio;
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  std::uint16_t bound = 0;
  if (!ec) bound = acceptor.local_endpoint(ec).port();
  if (!ec) return bound;
  // A separate code keeps the close from overwriting the error reported below.
  boost::system::error_code ignored;
  acceptor.close(ignored);
  std::string reason = ec.message();
  if (!reason.empty()) reason[0] = ascii::lower(reason[0]);
  return fail(Error("listen 127.0.0.1:" + std::to_string(port) + ": " + reason, Error::Kind::platform));
}

}  // namespace korva
