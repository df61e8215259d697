/*
 * Serves the benchmark's byte protocol with coroutines on the caller's io_context. Each start
 * function opens a listener whose accept loop spawns one detached session per connection. The
 * session does the TLS or WebSocket handshake its transport needs, wraps the stream in an adapter
 * with readSome and write, and hands it to the shared protocol code, which ends at the first
 * error. Sessions hold their own socket and buffers; those over TLS also share the caller's
 * context, which must outlive them.
 */
#include "endpoint.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <memory>
#include <vector>

namespace korva::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t kChunk = 65536;
using Use = asio::redirect_error_t<asio::use_awaitable_t<>>;

// A byte stream over a TCP or TLS stream.
template <class Stream>
struct RawBytes {
  // A reference, not a copy: the stream lives in the frame of the session coroutine that made this
  // adapter and awaits its end.
  Stream& stream;
  asio::awaitable<std::size_t> readSome(asio::mutable_buffer into, error_code& ec) {
    co_return co_await stream.async_read_some(into, asio::redirect_error(asio::use_awaitable, ec));
  }
  asio::awaitable<void> write(asio::const_buffer bytes, error_code& ec) {
    co_await asio::async_write(stream, bytes, asio::redirect_error(asio::use_awaitable, ec));
  }
};

// A byte stream over a WebSocket: each write one binary message, reads drain the messages in order.
using SecureWebSocket = websocket::stream<asio::ssl::stream<tcp::socket>, false>;
// Bytes of a message that did not fit the caller's buffer stay in pending for the next readSome.
// Reading the 1-byte mode from a 9-byte message leaves 8 bytes there, which the read of the total
// then takes.
struct MessageBytes {
  SecureWebSocket& socket;
  beast::flat_buffer pending{kChunk};
  asio::awaitable<std::size_t> readSome(asio::mutable_buffer into, error_code& ec) {
    // A loop, not a single read, because an empty message is legal and would otherwise yield a
    // count of 0 without an error.
    while (pending.size() == 0) {
      co_await socket.async_read(pending, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return 0;
    }
    std::size_t count = asio::buffer_copy(into, pending.data());
    pending.consume(count);
    co_return count;
  }
  asio::awaitable<void> write(asio::const_buffer bytes, error_code& ec) {
    co_await socket.async_write(bytes, asio::redirect_error(asio::use_awaitable, ec));
  }
};

template <class Bytes>
asio::awaitable<bool> readExactly(Bytes& bytes, void* into, std::size_t size) {
  error_code ec;
  for (std::size_t done = 0; done < size;) {
    done += co_await bytes.readSome(asio::buffer(static_cast<char*>(into) + done, size - done), ec);
    if (ec) co_return false;
  }
  co_return true;
}

// Runs one client's request over either adapter. A mode other than E, U or D ends the session
// without an answer, once its 8-byte total has been read.
template <class Bytes>
asio::awaitable<void> session(Bytes& bytes) {
  error_code ec;
  char mode = 0;
  if (!co_await readExactly(bytes, &mode, 1)) co_return;
  std::vector<char> buffer(kChunk, 'x');
  if (mode == 'E') {
    for (;;) {
      std::size_t count = co_await bytes.readSome(asio::buffer(buffer), ec);
      if (ec) co_return;
      co_await bytes.write(asio::buffer(buffer.data(), count), ec);
      if (ec) co_return;
    }
  }
  std::uint64_t total = 0;
  // The eight bytes land in the integer unconverted, so the little-endian wire order matches on a
  // little-endian host.
  if (!co_await readExactly(bytes, &total, sizeof total)) co_return;
  if (mode == 'U') {
    while (total > 0) {
      // Capping the read at what is left keeps it inside the announced total: for 100000 bytes the
      // first read takes at most 65536, and later ones at most the remainder.
      std::size_t count =
          co_await bytes.readSome(asio::buffer(buffer.data(), std::min<std::uint64_t>(total, kChunk)), ec);
      if (ec) co_return;
      total -= count;
    }
    char done = 'K';
    co_await bytes.write(asio::buffer(&done, 1), ec);
  } else if (mode == 'D') {
    while (total > 0) {
      std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(total, kChunk));
      co_await bytes.write(asio::buffer(buffer.data(), count), ec);
      if (ec) co_return;
      total -= count;
    }
    // Hold the connection until the client has read everything and leaves.
    co_await bytes.readSome(asio::buffer(buffer), ec);
  }
}

asio::awaitable<void> tlsSession(tcp::socket socket, asio::ssl::context& tls) {
  socket.set_option(tcp::no_delay(true));
  asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
  error_code ec;
  co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  RawBytes<asio::ssl::stream<tcp::socket>> bytes{stream};
  co_await session(bytes);
}

asio::awaitable<void> plainSession(tcp::socket socket) {
  socket.set_option(tcp::no_delay(true));
  RawBytes<tcp::socket> bytes{socket};
  co_await session(bytes);
}

asio::awaitable<void> webSocketSession(tcp::socket socket, asio::ssl::context& tls) {
  socket.set_option(tcp::no_delay(true));
  SecureWebSocket ws(std::move(socket), tls);
  error_code ec;
  auto use = asio::redirect_error(asio::use_awaitable, ec);
  co_await ws.next_layer().async_handshake(asio::ssl::stream_base::server, use);
  if (ec) co_return;
  ws.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
    response.set(beast::http::field::sec_websocket_protocol, "korva-p2p-v1");
  }));
  // Matches the limit of the pending buffer, which is empty whenever a new message is read, so the
  // largest accepted message fits.
  ws.read_message_max(kChunk);
  ws.write_buffer_bytes(kChunk);
  // Sends each write as a single frame instead of splitting it at the write buffer's size.
  ws.auto_fragment(false);
  ws.binary(true);
  co_await ws.async_accept(use);
  if (ec) co_return;
  MessageBytes bytes{ws};
  co_await session(bytes);
}

template <class Start>
asio::awaitable<void> acceptLoop(std::unique_ptr<tcp::acceptor> acceptor, Start start) {
  for (;;) {
    error_code ec;
    tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    // Detached, so that the loop goes straight back to accepting and several connections are
    // served at once.
    asio::co_spawn(acceptor->get_executor(), start(std::move(socket)), asio::detached);
  }
}

template <class Start>
std::uint16_t listen(asio::io_context& io, Start start) {
  // Port 0 lets the system choose. The constructor also binds and listens, so clients can connect
  // as soon as the port is returned, even before io runs.
  auto acceptor = std::make_unique<tcp::acceptor>(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  // Must be read before the acceptor moves into the loop's coroutine, which owns it from then on.
  std::uint16_t port = acceptor->local_endpoint().port();
  asio::co_spawn(io, acceptLoop(std::move(acceptor), std::move(start)), asio::detached);
  return port;
}

}  // namespace

std::uint16_t startTlsEndpoint(asio::io_context& io, asio::ssl::context& tls) {
  // The lambda is not a coroutine itself; it passes the reference on to the session's own frame,
  // so no session depends on the lambda staying alive.
  return listen(io, [&tls](tcp::socket s) { return tlsSession(std::move(s), tls); });
}

std::uint16_t startPlainEndpoint(asio::io_context& io) {
  return listen(io, [](tcp::socket s) { return plainSession(std::move(s)); });
}

std::uint16_t startWebSocketEndpoint(asio::io_context& io, asio::ssl::context& tls) {
  return listen(io, [&tls](tcp::socket s) { return webSocketSession(std::move(s), tls); });
}

}  // namespace korva::bench
