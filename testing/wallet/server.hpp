#pragma once
// HTTP/1.1 listeners on 127.0.0.1, over TLS or plain, each handing every request to one route.
// Only the service's start-up includes this header, so Asio stays out of the endpoint code.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <cstdint>
#include <memory>

#include "core/error.hpp"
#include "wallet/http_types.hpp"

namespace korva::wallet {

class Listener {
 public:
  // Binds now, so that the port is known (and a busy port reported) before anything is served.
  static Result<Listener> bind(boost::asio::io_context& io, std::uint16_t port);
  std::uint16_t port() const;
  // Starts accepting on the listener's I/O context; `tls` (when given) must outlive it, and so must
  // `relay`, which takes the WebSocket upgrades on the relay path of a TLS listener.
  void serve(boost::asio::ssl::context* tls, Route route, class Relay* relay = nullptr);

 private:
  explicit Listener(std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor) : acceptor_(std::move(acceptor)) {}
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor_;
};

}  // namespace korva::wallet
