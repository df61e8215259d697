#pragma once
// HTTP/1.1 listeners on 127.0.0.1, over TLS or plain, each handing every request to one route.
// Only the service's start-up includes this header, so Asio stays out of the endpoint code.
#include <boost/asio/io_context.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "core/error.hpp"
#include "wallet/holds.hpp"
#include "wallet/http_types.hpp"

namespace korva::wallet {

// Where a held endpoint's requests wait: each on its own timer until its hold runs out; a change to
// the holds cancels every such timer, so that each request looks at its hold again.
class HoldGate {
 public:
  using NameOf = std::function<std::string_view(const HttpRequest&)>;
  // `holds` must outlive the gate; `nameOf` names a request's endpoint as Holds knows it.
  HoldGate(Holds& holds, NameOf nameOf);
  HoldGate(const HoldGate&) = delete;
  HoldGate& operator=(const HoldGate&) = delete;

  // Returns once the request's endpoint is not (or no longer) held.
  boost::asio::awaitable<void> pass(const HttpRequest& request);

 private:
  Holds& holds_;
  NameOf nameOf_;
  std::set<boost::asio::steady_timer*> waiting_;
};

class Listener {
 public:
  // Binds now, so that the port is known (and a busy port reported) before anything is served.
  static Result<Listener> bind(boost::asio::io_context& io, std::uint16_t port);
  std::uint16_t port() const;
  // Starts accepting on the listener's I/O context; `tls` (when given) must outlive it, and so must
  // `relay`, which takes the WebSocket upgrades on the relay path of a TLS listener, and `gate`, which
  // every request passes before it is answered.
  void serve(boost::asio::ssl::context* tls, Route route, class Relay* relay = nullptr, HoldGate* gate = nullptr);

 private:
  explicit Listener(std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor) : acceptor_(std::move(acceptor)) {}
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor_;
};

}  // namespace korva::wallet
