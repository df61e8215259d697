#include "wallet/relay_session.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <memory>

namespace korva::wallet {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t kLargestMessage = 65'536;
// A stalled session gives up eventually, so that a forgotten script does not keep connections forever.
constexpr auto kStallLimit = std::chrono::minutes(10);

using RelaySocket = websocket::stream<TlsStream&>;

void drop(TlsStream& stream) { beast::get_lowest_layer(stream).close(); }

// Bootstrap peer → relay client: each read goes out as one binary message.
asio::awaitable<void> peerToClient(RelaySocket& socket, tcp::socket& peer, TlsStream& stream) {
  std::array<char, kLargestMessage> buffer;
  for (;;) {
    error_code ec;
    std::size_t count = co_await peer.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    co_await socket.async_write(asio::buffer(buffer.data(), count), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  error_code ignored;
  peer.close(ignored);
  drop(stream);
}

// Relay client → bootstrap peer, counting what arrives.
asio::awaitable<void> clientToPeer(RelaySocket& socket, tcp::socket& peer, TlsStream& stream,
                                   RelaySessionRecord& record) {
  beast::flat_buffer message(kLargestMessage);
  for (;;) {
    error_code ec;
    message.clear();
    std::size_t size = co_await socket.async_read(message, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (record.closeReceived) record.closeCode = socket.reason().code;
      break;
    }
    ++record.messagesIn;
    record.bytesIn += size;
    record.largestIn = std::max(record.largestIn, size);
    if (!socket.got_binary()) ++record.textIn;
    co_await asio::async_write(peer, message.data(), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  error_code ignored;
  peer.close(ignored);
  drop(stream);
}

}  // namespace

asio::awaitable<void> Relay::session(TlsStream& stream, http::request<http::string_body> request, std::string nodeId) {
  auto executor = co_await asio::this_coro::executor;
  RelayScript script = wallet_.relayScript();  // as it was at the upgrade
  auto record = wallet_.relaySessions().open(std::move(nodeId),
                                             std::string(request[http::field::sec_websocket_protocol]));
  struct Ended {
    RelaySessionRecord& record;
    ~Ended() { record.ended = true; }
  } ended{*record};
  error_code ec;
  auto use = asio::redirect_error(asio::use_awaitable, ec);

  beast::get_lowest_layer(stream).expires_never();
  // Relayed bytes go on at once, as the bridge sends them.
  beast::get_lowest_layer(stream).socket().set_option(tcp::no_delay(true), ec);
  RelaySocket socket(stream);
  socket.set_option(websocket::stream_base::timeout{.handshake_timeout = std::chrono::seconds(30),
                                                    .idle_timeout = websocket::stream_base::none(),
                                                    .keep_alive_pings = false});
  socket.set_option(websocket::stream_base::decorator([&script](websocket::response_type& response) {
    if (!script.subprotocol.empty()) response.set(http::field::sec_websocket_protocol, script.subprotocol);
  }));
  socket.read_message_max(kLargestMessage);
  socket.auto_fragment(false);
  socket.control_callback([record](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::pong) ++record->pongs;
    if (kind == websocket::frame_type::close) record->closeReceived = true;
  });
  co_await socket.async_accept(request, use);
  if (ec) co_return;

  for (const RelayMessage& message : script.send) {
    if (message.kind == RelayMessage::Kind::ping) {
      co_await socket.async_ping(websocket::ping_data(message.payload.c_str()), use);
    } else {
      socket.binary(message.kind == RelayMessage::Kind::binary);
      co_await socket.async_write(asio::buffer(message.payload), use);
    }
    if (ec) co_return;
  }
  socket.binary(true);

  switch (script.then) {
    case RelayScript::Then::close:
      drop(stream);
      co_return;
    case RelayScript::Then::closeMessage:
      co_await socket.async_close(websocket::close_code::normal, use);
      // A clean close means the client answered with its own close message.
      if (!ec) {
        record->closeReceived = true;
        record->closeCode = socket.reason().code;
      }
      co_return;
    case RelayScript::Then::stall: {
      asio::steady_timer stall(executor, kStallLimit);
      co_await stall.async_wait(use);
      drop(stream);
      co_return;
    }
    case RelayScript::Then::join:
      break;
  }

  tcp::socket peer(executor);
  co_await peer.async_connect(bootstrap_, use);
  if (ec) {
    drop(stream);
    co_return;
  }
  peer.set_option(tcp::no_delay(true), ec);
  // Both directions at once; each ends the other by closing the sockets, and the session waits for
  // both, since they share its sockets.
  auto finished = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
  auto running = std::make_shared<bool>(true);
  asio::co_spawn(executor, peerToClient(socket, peer, stream), [finished, running](std::exception_ptr) {
    *running = false;
    finished->cancel();
  });
  co_await clientToPeer(socket, peer, stream, *record);
  if (*running) co_await finished->async_wait(use);
}

}  // namespace korva::wallet
