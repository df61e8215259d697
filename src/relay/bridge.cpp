#include "relay/bridge.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "core/io_cancel.hpp"
#include "relay/connection.hpp"
#include "relay/trust.hpp"

namespace korva::relay {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Simultaneous bridged connections; a further one is closed at once.
constexpr int kSlots = 4;

// What the accept loop and every connection task of one bridge share; only the I/O context's thread
// touches it once the bridge has started.
struct Bridge {
  // `native` is a TLS client context of OpenSSL's, which the bridge now owns.
  Bridge(asio::io_context& io, const Context& stopSignal, SSL_CTX* native)
      : stop(stopSignal), tls(native), listener(io) {}

  Context stop;
  asio::ssl::context tls;
  RelayTarget relay{.endpoint = std::unexpected(Error("")), .token = {}, .tls = nullptr};
  tcp::acceptor listener;
  int busy = 0;  // slots taken
};

// Holds one slot from acceptance until its connection is fully closed.
asio::awaitable<void> connectionTask(std::shared_ptr<Bridge> bridge, tcp::socket local) {
  struct SlotBack {
    Bridge& bridge;
    ~SlotBack() { --bridge.busy; }
  } slot{*bridge};
  // Why it ended concerns nobody: the participant sees only its connection close.
  (void)co_await bridgeConnection(bridge->stop, std::move(local), bridge->relay);
}

asio::awaitable<void> acceptLoop(std::shared_ptr<Bridge> bridge) {
  auto executor = bridge->listener.get_executor();
  // The listener watcher: the stop signal closes the listener, which ends the loop below for good.
  ContextWatch watcher(bridge->stop, executor, [&bridge = *bridge] {
    error_code ignored;
    bridge.listener.close(ignored);
  });
  for (;;) {
    error_code ec;
    tcp::socket local = co_await bridge->listener.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;  // no retry: a listener that fails once is done
    if (bridge->busy >= kSlots) {
      local.close(ec);
      continue;
    }
    ++bridge->busy;
    asio::co_spawn(executor, connectionTask(bridge, std::move(local)), asio::detached);
  }
}

// The bridge and its TLS client context, set up through the calls that report failure as a value:
// the start runs on the loop thread, which a thrown error would end.
Result<std::shared_ptr<Bridge>> newBridge(asio::io_context& io, const Context& stop, const BridgeSettings& settings) {
  SSL_CTX* native = ::SSL_CTX_new(::TLS_client_method());
  if (native == nullptr) {
    ::ERR_clear_error();
    return fail(kNoTls);
  }
  auto bridge = std::make_shared<Bridge>(io, stop, native);
  trustAnchors(bridge->tls, settings.trust);
  error_code ec;
  bridge->tls.set_options(asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                              asio::ssl::context::no_tlsv1_1 | asio::ssl::context::no_compression,
                          ec);
  if (ec) return fail(kNoTls);
  bridge->relay =
      RelayTarget{.endpoint = relayEndpoint(settings.relayUrl), .token = settings.token, .tls = &bridge->tls,
                  .dialLimit = settings.dialLimit};
  return bridge;
}

}  // namespace

Result<std::uint16_t> startBridge(asio::io_context& io, const Context& stop, const BridgeSettings& settings) {
  auto made = newBridge(io, stop, settings);
  if (!made) return fail(made.error());
  std::shared_ptr<Bridge> bridge = std::move(*made);
  error_code ec;
  tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  bridge->listener.open(loopback.protocol(), ec);
  if (!ec) bridge->listener.bind(loopback, ec);
  if (!ec) bridge->listener.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(Error(ec.message(), Error::Kind::platform));
  const std::uint16_t port = bridge->listener.local_endpoint(ec).port();
  if (ec) return fail(Error(ec.message(), Error::Kind::platform));
  // Everything from here on runs on the I/O context's own thread.
  asio::co_spawn(io, acceptLoop(std::move(bridge)), asio::detached);
  return port;
}

}  // namespace korva::relay
