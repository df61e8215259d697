#include "relay/connection.hpp"

#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <charconv>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/io_cancel.hpp"
#include "relay/byte_reader.hpp"

namespace korva::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

// From the start of each outgoing message's write.
constexpr auto kWriteLimit = std::chrono::seconds(15);

// Without per-message compression: it is never offered, so its code is left out too. A bare socket
// under TLS: the dial's time limit is a watch of its own, and the data phase has no stream limits, so
// Beast's timed stream would only add its bookkeeping to every read and write.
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
        writeDeadline(local.get_executor()) {}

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

  tcp::socket local;
  RelaySocket relay;
  tcp::resolver resolver;
  asio::steady_timer writeDeadline;
  std::optional<asio::steady_timer::time_point> writeStarted;  // of the message being written
  bool deadlineArmed = false;  // a wait on writeDeadline is pending
  bool closed = false;  // the "done" signal: raised by the first close
};

// The addresses to try for `endpoint`. A numeric host is taken as it is: Asio's resolver makes a
// helper thread of its own on first use, and a numeric relay then costs no thread at all. A name goes
// to the resolver, and a thread it cannot make (the process at its limit) is a failed lookup like
// any other, not an exception that would end the I/O thread.
asio::awaitable<std::vector<tcp::endpoint>> addresses(Link& link, const RelayEndpoint& endpoint, error_code& ec) {
  std::vector<tcp::endpoint> out;
  std::uint16_t port = 0;
  const char* portEnd = endpoint.port.data() + endpoint.port.size();
  const auto [stop, portError] = std::from_chars(endpoint.port.data(), portEnd, port);
  error_code notNumeric;
  const asio::ip::address address = asio::ip::make_address(endpoint.host, notNumeric);
  if (!notNumeric && portError == std::errc{} && stop == portEnd) {
    out.emplace_back(address, port);
    co_return out;
  }
  try {
    const auto found =
        co_await link.resolver.async_resolve(endpoint.host, endpoint.port, asio::redirect_error(asio::use_awaitable, ec));
    for (const auto& entry : found) out.push_back(entry.endpoint());
  } catch (const std::exception&) {
    ec = asio::error::no_recovery;
  }
  co_return out;
}

// Dials the relay: resolve, connect, TLS, upgrade. Any failure, the time limit and the stop signal all
// come out as one error. On success, checks the subprotocol the relay selected.
asio::awaitable<Status> dial(Link& link, const RelayTarget& target, const Context& stop) {
  if (!target.endpoint) co_return fail(kRelayUnavailable);
  const RelayEndpoint& endpoint = *target.endpoint;
  const auto dialEnd = Context::Clock::now() + target.dialLimit;
  error_code ec;
  auto use = asio::redirect_error(asio::use_awaitable, ec);
  // The stop signal closes the link (the connection's watcher); every step after an await looks.
  auto failed = [&] { return ec || link.closed; };

  // One limit for the whole dial: at its end the link is closed, which ends whichever step is running.
  const Context dialLimit = stop.withDeadline(dialEnd);
  ContextWatch dialing(dialLimit, co_await asio::this_coro::executor, [&link] { link.closeOnce(); });
  auto endpoints = co_await addresses(link, endpoint, ec);
  if (failed()) co_return fail(kRelayUnavailable);

  tcp::socket& socket = beast::get_lowest_layer(link.relay);
  // The addresses one after another, as a browser would.
  co_await asio::async_connect(socket, endpoints, use);
  if (failed()) co_return fail(kRelayUnavailable);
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

// Waits until the running write's limit; a write still running kWriteLimit after its start ends the
// connection. One wait serves a whole stream of writes: it is armed when a write starts and none is
// pending, and when it ends while a later write runs, it waits again for that one's limit. So a busy
// connection sets the timer once per kWriteLimit rather than once per message, and an idle one has
// no wait left once the last write's limit has passed.
void armWriteDeadline(const std::shared_ptr<Link>& link) {
  link->deadlineArmed = true;
  link->writeDeadline.expires_at(*link->writeStarted + kWriteLimit);
  link->writeDeadline.async_wait([link](const error_code& ec) {
    link->deadlineArmed = false;
    if (ec || link->closed || !link->writeStarted) return;
    if (*link->writeStarted + kWriteLimit <= asio::steady_timer::clock_type::now()) {
      link->closeOnce();
    } else {
      armWriteDeadline(link);
    }
  });
}

// Sends one message within kWriteLimit. Not the stream's own limit: set while the downlink's read is
// between two operations it would bound that read too, so the write has a timer of its own.
asio::awaitable<bool> send(const std::shared_ptr<Link>& link, asio::const_buffer bytes) {
  link->writeStarted = asio::steady_timer::clock_type::now();
  if (!link->deadlineArmed) armWriteDeadline(link);
  error_code ec;
  co_await link->relay.async_write(bytes, asio::redirect_error(asio::use_awaitable, ec));
  link->writeStarted.reset();
  co_return !ec;
}

// Local → relay: each local read goes out at once as one binary message.
asio::awaitable<void> uplink(std::shared_ptr<Link> link) {
  auto buffer = std::make_unique<std::byte[]>(kLargestMessage);
  for (;;) {
    error_code readError;
    std::size_t count = co_await link->local.async_read_some(
        asio::buffer(buffer.get(), kLargestMessage), asio::redirect_error(asio::use_awaitable, readError));
    if (count > 0 && !co_await send(link, asio::buffer(buffer.get(), count))) break;
    if (readError) break;
  }
  link->closeOnce();
}

// Whether more of the relay's stream is already here: decrypted and not yet read, received and not yet
// decrypted, or waiting in the socket. Reading on then costs no wait for the network beyond the rest
// of a TLS record that has begun to arrive, which no TLS reader can pass on before it is whole.
bool moreHasArrived(Link& link) {
  SSL* tls = link.relay.next_layer().native_handle();
  if (SSL_pending(tls) > 0 || BIO_pending(SSL_get_rbio(tls)) > 0) return true;
  error_code ec;
  return beast::get_lowest_layer(link.relay).available(ec) > 0;
}

// Writes all of `bytes` to the participant, in order; the first write error, if any.
asio::awaitable<error_code> writeAll(Link& link, std::span<const std::byte> bytes) {
  ByteReader reader(bytes);
  while (!reader.exhausted()) {
    auto rest = reader.remaining();
    error_code ec;
    std::size_t written = co_await link.local.async_write_some(asio::buffer(rest.data(), rest.size()),
                                                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return ec;
    reader.consume(written);
  }
  co_return error_code{};
}

// Relay → local. What has been read is written out as soon as nothing more of the same message has
// arrived, the message is complete or the buffer is full: a message that is still arriving is passed
// on piece by piece, never held back to wait for its end, while a message that is already here goes
// out in one write rather than one per TLS record (a system call and a wake-up of the participant
// each). Pieces of two messages are never joined: a ping between them, with nothing after it, would
// leave the first one's bytes waiting for the next message (between the frames of one fragmented
// message that can still happen, as it did when whole messages were read). An empty message writes
// nothing; a text message ends the connection before any of its bytes are written. A read error ends
// it once what was read before the error has been written: those pieces would have gone out had they
// arrived a little apart, so how much of a broken message reaches the participant does not depend on
// how the network timed it.
asio::awaitable<Status> downlink(Link& link) {
  auto buffer = std::make_unique<std::byte[]>(kLargestMessage);
  std::size_t filled = 0;
  for (;;) {
    error_code readError;
    filled += co_await link.relay.async_read_some(asio::buffer(buffer.get() + filled, kLargestMessage - filled),
                                                  asio::redirect_error(asio::use_awaitable, readError));
    if (readError) {
      // Binary by now: a message's kind is checked on its first piece, which came without an error.
      if (filled > 0 && link.relay.got_binary()) co_await writeAll(link, {buffer.get(), filled});
      link.closeOnce();
      co_return fail(systemError(readError));
    }
    // Checked on a message's first piece: earlier messages have been written in full by then.
    if (!link.relay.got_binary()) {
      link.closeOnce();
      co_return fail(kNonBinaryFrame);
    }
    if (filled < kLargestMessage && !link.relay.is_message_done() && moreHasArrived(link)) continue;
    std::span<const std::byte> piece{buffer.get(), filled};
    filled = 0;
    if (error_code writeError = co_await writeAll(link, piece)) {
      link.closeOnce();
      co_return fail(systemError(writeError));
    }
  }
}

// The connection's coroutine, here beside Link: its frame holds a Link, so it keeps the internal linkage
// that Link has (bridgeConnection only hands it out).
asio::awaitable<Status> carry(const Context& stop, tcp::socket local, const RelayTarget& relay) {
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
  // Both directions at once; whichever ends first closes both connections, which ends the other.
  co_return co_await (downlink(*link) && uplink(link));
}

}  // namespace

asio::awaitable<Status> bridgeConnection(const Context& stop, tcp::socket local, const RelayTarget& relay) {
  return carry(stop, std::move(local), relay);
}

}  // namespace korva::relay
