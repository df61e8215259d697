#include "relay/bridge.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <utility>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "core/io_cancel.hpp"
#include "core/loopback.hpp"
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
  std::function<void(std::string_view line)> tell;
  asio::ssl::context tls;
  RelayTarget relay{.endpoint = std::unexpected(Error("")), .token = {}, .tls = nullptr};
  std::shared_ptr<platform::LoopbackOwner> owner;
  tcp::acceptor listener;
  int busy = 0;  // slots taken
};

platform::SocketEnd socketEnd(const tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  platform::SocketEnd end{.port = endpoint.port()};
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    end.address = platform::ipv4Address(bytes[0], bytes[1], bytes[2], bytes[3]);
  } else {
    end.address = address.to_v6().to_bytes();
  }
  return end;
}

// Any local user can read the port from the participant's command line; only the participant's own
// connections may speak to the relay under this node's token.
bool participantsConnection(const Bridge& bridge, const tcp::socket& local) {
  error_code ec;
  const tcp::endpoint ours = local.local_endpoint(ec);
  if (ec) return false;
  const tcp::endpoint peer = local.remote_endpoint(ec);
  if (ec) return false;
  return bridge.owner != nullptr && bridge.owner->ownsConnection(socketEnd(ours), socketEnd(peer));
}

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
  asio::steady_timer pause(executor);
  bool failing = false;  // told, and not yet followed by an accept that worked
  for (;;) {
    error_code ec;
    tcp::socket local = co_await bridge->listener.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // Only the bridge's end closes the listener. Anything else (out of descriptors or buffers, a
      // connection reset before it was taken) passes: giving up would leave the participant without
      // peers until the next start.
      if (!bridge->listener.is_open()) co_return;
      if (!failing && bridge->tell) bridge->tell(std::string(kLogAcceptFailing) + ec.message());
      failing = true;
      pause.expires_after(kAcceptPause);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    if (std::exchange(failing, false) && bridge->tell) bridge->tell(kLogAcceptingAgain);
    // Refused before anything is spent on it: the participant's slots stay its own.
    if (!participantsConnection(*bridge, local)) {
      local.close(ec);
      continue;
    }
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
  bridge->tell = settings.tell;
  trustAnchors(bridge->tls, settings.trust);
  error_code ec;
  bridge->tls.set_options(asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                              asio::ssl::context::no_tlsv1_1 | asio::ssl::context::no_compression,
                          ec);
  if (ec) return fail(kNoTls);
  bridge->relay =
      RelayTarget{.endpoint = relayEndpoint(settings.relayUrl), .token = settings.token, .tls = &bridge->tls,
                  .dialLimit = settings.dialLimit};
  bridge->owner = settings.owner;
  return bridge;
}

}  // namespace

Result<std::uint16_t> startBridge(asio::io_context& io, const Context& stop, const BridgeSettings& settings) {
  auto made = newBridge(io, stop, settings);
  if (!made) return fail(made.error());
  std::shared_ptr<Bridge> bridge = std::move(*made);
  auto port = listenOnLoopback(bridge->listener);
  if (!port) return fail(port.error());
  // Everything from here on runs on the I/O context's own thread.
  asio::co_spawn(io, acceptLoop(std::move(bridge)), asio::detached);
  return *port;
}

}  // namespace korva::relay
