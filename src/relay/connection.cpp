#include "relay/connection.hpp"

#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <memory>

#include "core/io_cancel.hpp"
#include "relay/byte_reader.hpp"

namespace korva::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// TCP connect, TLS and the upgrade together.
constexpr auto kDialLimit = std::chrono::seconds(8);
// From the start of each outgoing message's write.
constexpr auto kWriteLimit = std::chrono::seconds(15);

// Without per-message compression: it is never offered, so its code is left out too.
using RelaySocket = websocket::stream<asio::ssl::stream<tcp::socket>, false>;

Error systemError(const error_code& ec) { return Error(ec.message(), Error::Kind::platform); }

// What the tasks of one connection share. Everything runs on the connection's executor, so the
// close-once guard needs no lock; closing the sockets is how a task ends a read or write that another
// task is blocked in.
struct Link {
  Link(tcp::socket socket, asio::ssl::context& tls)
      : local(std::move(socket)),
        relay(local.get_executor(), tls),
        resolver(local.get_executor()),
        writeDeadline(local.get_executor()),
        uplinkEnded(local.get_executor(), asio::steady_timer::time_point::max()) {}

  void closeOnce() {
    if (closed) return;
    closed = true;
    error_code ignored;
    local.close(ignored);
    resolver.cancel();
    // The secure connection is dropped without a WebSocket close message.
    beast::get_lowest_layer(relay).close(ignored);
    writeDeadline.cancel();
  }

  // Ends a dial that ran out of time; the local connection is left to the caller.
  void abortDial() {
    dialAborted = true;
    error_code ignored;
    resolver.cancel();
    beast::get_lowest_layer(relay).close(ignored);
  }

  tcp::socket local;
  RelaySocket relay;
  tcp::resolver resolver;
  asio::steady_timer writeDeadline;
  asio::steady_timer uplinkEnded;  // cancelled when the uplink task has finished
  bool closed = false;             // the "done" signal: raised by the first close
  bool dialAborted = false;
  bool writing = false;
  bool uplinkRunning = false;
};

// Dials the relay: resolve, connect, TLS, upgrade. Any failure, the time limit and the stop signal all
// come out as one error. On success, checks the subprotocol the relay selected.
asio::awaitable<Status> dial(Link& link, const RelayTarget& target, const Context& stop) {
  if (!target.endpoint) co_return fail(kRelayUnavailable);
  const RelayEndpoint& endpoint = *target.endpoint;
  auto executor = co_await asio::this_coro::executor;
  Context limit = stop.withTimeout(kDialLimit);
  ContextWatch watch(limit, executor, [&link] { link.abortDial(); });
  error_code ec;
  auto use = asio::redirect_error(asio::use_awaitable, ec);
  auto failed = [&] { return ec || link.dialAborted || link.closed; };

  auto endpoints = co_await link.resolver.async_resolve(endpoint.host, endpoint.port, use);
  if (failed()) co_return fail(kRelayUnavailable);
  // The addresses one after another, as a browser would; an abort ends the walk.
  tcp::socket& socket = beast::get_lowest_layer(link.relay);
  bool connected = false;
  for (const auto& entry : endpoints) {
    error_code closeError;
    socket.close(closeError);
    socket.open(entry.endpoint().protocol(), ec);
    if (!ec) co_await socket.async_connect(entry.endpoint(), use);
    if (link.dialAborted || link.closed) co_return fail(kRelayUnavailable);
    if (!ec) {
      connected = true;
      break;
    }
  }
  if (!connected) co_return fail(kRelayUnavailable);
  socket.set_option(tcp::no_delay(true), ec);

  auto& tls = link.relay.next_layer();
  if (endpoint.serverName && SSL_set_tlsext_host_name(tls.native_handle(), endpoint.host.c_str()) != 1) {
    co_return fail(kRelayUnavailable);
  }
  tls.set_verify_mode(asio::ssl::verify_peer);
  tls.set_verify_callback(asio::ssl::host_name_verification(endpoint.host));
  co_await tls.async_handshake(asio::ssl::stream_base::client, use);
  if (failed()) co_return fail(kRelayUnavailable);

  link.relay.set_option(websocket::stream_base::timeout{.handshake_timeout = websocket::stream_base::none(),
                                                        .idle_timeout = websocket::stream_base::none(),
                                                        .keep_alive_pings = false});
  std::string authorization = "Bearer " + target.token;
  link.relay.set_option(websocket::stream_base::decorator([&authorization](websocket::request_type& request) {
    request.set(http::field::sec_websocket_protocol, kSubprotocol);
    request.set(http::field::authorization, authorization);
    // The token is the only header of our own; Beast's product name is not needed by anyone.
    request.erase(http::field::user_agent);
  }));
  link.relay.read_message_max(kLargestMessage);
  link.relay.write_buffer_bytes(kLargestMessage);
  link.relay.auto_fragment(false);
  link.relay.binary(true);
  websocket::response_type response;
  co_await link.relay.async_handshake(response, endpoint.hostHeader, endpoint.target, use);
  if (failed()) co_return fail(kRelayUnavailable);
  if (response[http::field::sec_websocket_protocol] != kSubprotocol) {
    link.closeOnce();
    co_return fail(kProtocolMismatch);
  }
  co_return Status{};
}

// Local → relay: each local read goes out at once as one binary message.
asio::awaitable<void> uplink(std::shared_ptr<Link> link) {
  auto buffer = std::make_unique<std::byte[]>(kLargestMessage);
  for (;;) {
    error_code readError;
    std::size_t count = co_await link->local.async_read_some(
        asio::buffer(buffer.get(), kLargestMessage), asio::redirect_error(asio::use_awaitable, readError));
    if (count > 0) {
      error_code writeError;
      link->writing = true;
      link->writeDeadline.expires_after(kWriteLimit);
      link->writeDeadline.async_wait([link](const error_code& ec) {
        if (!ec && link->writing) link->closeOnce();
      });
      co_await link->relay.async_write(asio::buffer(buffer.get(), count),
                                       asio::redirect_error(asio::use_awaitable, writeError));
      link->writing = false;
      link->writeDeadline.cancel();
      if (writeError) break;
    }
    if (readError) break;
  }
  link->closeOnce();
}

// Relay → local: every message's payload is written in order; an empty one writes nothing.
asio::awaitable<Status> downlink(Link& link) {
  beast::flat_buffer message(kLargestMessage);
  for (;;) {
    error_code ec;
    message.clear();
    co_await link.relay.async_read(message, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      link.closeOnce();
      co_return fail(systemError(ec));
    }
    if (!link.relay.got_binary()) {
      link.closeOnce();
      co_return fail(kNonBinaryFrame);
    }
    auto payload = message.cdata();
    ByteReader reader({static_cast<const std::byte*>(payload.data()), payload.size()});
    while (!reader.exhausted()) {
      auto bytes = reader.remaining();
      std::size_t written = co_await link.local.async_write_some(asio::buffer(bytes.data(), bytes.size()),
                                                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        link.closeOnce();
        co_return fail(systemError(ec));
      }
      reader.consume(written);
    }
  }
}

}  // namespace

asio::awaitable<Status> bridgeConnection(const Context& stop, tcp::socket local, const RelayTarget& relay) {
  auto executor = co_await asio::this_coro::executor;
  // Each read is forwarded at once, so neither socket may hold small writes back (Nagle's algorithm
  // meeting delayed acknowledgements costs tens of milliseconds a round trip).
  error_code ignored;
  local.set_option(tcp::no_delay(true), ignored);
  auto link = std::make_shared<Link>(std::move(local), *relay.tls);
  // The watcher: the stop signal closes both sides, whatever stage the connection is in.
  ContextWatch watcher(stop, executor, [&link = *link] { link.closeOnce(); });
  Status result = co_await dial(*link, relay, stop);
  if (!result) {
    link->closeOnce();
    co_return result;
  }
  link->uplinkRunning = true;
  asio::co_spawn(executor, uplink(link), [link](std::exception_ptr) {
    link->uplinkRunning = false;
    link->uplinkEnded.cancel();
  });
  result = co_await downlink(*link);
  if (link->uplinkRunning) {
    co_await link->uplinkEnded.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  co_return result;
}

}  // namespace korva::relay
