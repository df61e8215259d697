#include "wallet/relay_session.hpp"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace korva::wallet {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// After the upgrade the relay speaks WebSocket frames itself rather than through Beast's stream: that
// stream fails every operation once one has failed, so a scripted write cut short by the client's
// reset would lose a close message the client had sent before it. Here the client's frames are read
// at the same time as the relay writes, and reading goes on after a failed write until the
// connection's end.

namespace {

constexpr std::size_t kLargestMessage = 65'536;
constexpr std::size_t kLargestControlPayload = 125;
// A stalled session gives up eventually, so that a forgotten script does not keep connections forever.
constexpr auto kStallLimit = std::chrono::minutes(10);
// How long the relay waits for the client's last words once it has stopped writing.
constexpr auto kClosingLimit = std::chrono::seconds(30);

enum Opcode : std::uint8_t { continuation = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xA };

void drop(TlsStream& stream) { beast::get_lowest_layer(stream).close(); }

// One unmasked frame, as a server sends it, final unless it is a fragment that more follow. Header and
// payload go out as one buffer: handed to the TLS stream as a sequence of two, a large payload was seen
// to end the write after the header.
asio::awaitable<bool> writeFrame(TlsStream& stream, Opcode opcode, std::string_view payload, bool final = true) {
  std::string frame;
  frame.reserve(payload.size() + 10);
  frame.push_back(static_cast<char>((final ? 0x80 : 0x00) | opcode));
  const std::uint64_t size = payload.size();
  auto bigEndian = [&](int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) frame.push_back(static_cast<char>(size >> shift));
  };
  if (size < 126) {
    frame.push_back(static_cast<char>(size));
  } else if (size <= 0xFFFF) {
    frame.push_back(static_cast<char>(126));
    bigEndian(2);
  } else {
    frame.push_back(static_cast<char>(127));
    bigEndian(8);
  }
  frame += payload;
  error_code ec;
  co_await asio::async_write(stream, asio::buffer(frame), asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec;
}

struct Frame {
  bool final = false;
  Opcode opcode = binary;
  std::string payload;
};

// The client's frames, in order; none once the connection ends or breaks the protocol (an unmasked
// frame, reserved bits, an oversized frame).
class FrameReader {
 public:
  explicit FrameReader(TlsStream& stream) : stream_(stream) {}

  asio::awaitable<std::optional<Frame>> next() {
    if (!co_await need(2)) co_return std::nullopt;
    const auto first = static_cast<unsigned char>(pending_[0]);
    const auto second = static_cast<unsigned char>(pending_[1]);
    if ((first & 0x70) != 0 || (second & 0x80) == 0) co_return std::nullopt;
    Frame frame{.final = (first & 0x80) != 0, .opcode = static_cast<Opcode>(first & 0x0F), .payload = {}};
    std::size_t offset = 2;
    std::uint64_t size = second & 0x7F;
    if (size >= 126) {
      const std::size_t extra = size == 126 ? 2 : 8;
      if (!co_await need(offset + extra)) co_return std::nullopt;
      size = 0;
      for (std::size_t i = 0; i < extra; ++i) size = size << 8 | static_cast<unsigned char>(pending_[offset + i]);
      offset += extra;
    }
    const bool control = (frame.opcode & 0x8) != 0;
    if (size > (control ? kLargestControlPayload : kLargestMessage)) co_return std::nullopt;
    if (!co_await need(offset + 4 + size)) co_return std::nullopt;
    const std::string_view mask(pending_.data() + offset, 4);
    frame.payload.assign(pending_, offset + 4, size);
    for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= mask[i % 4];
    pending_.erase(0, offset + 4 + size);
    co_return frame;
  }

 private:
  asio::awaitable<bool> need(std::size_t count) {
    std::array<char, 16'384> chunk;
    while (pending_.size() < count) {
      error_code ec;
      std::size_t read =
          co_await stream_.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
      pending_.append(chunk.data(), read);
      if (ec && pending_.size() < count) co_return false;
    }
    co_return true;
  }

  TlsStream& stream_;
  std::string pending_;
};

// Relay client → bootstrap peer (when joined), counting what arrives, until the client's close
// message or the connection's end.
asio::awaitable<void> readClient(TlsStream& stream, tcp::socket* peer, std::shared_ptr<RelaySessionRecord> record) {
  FrameReader frames(stream);
  std::string message;
  std::optional<Opcode> kind;  // of the message being assembled
  while (auto frame = co_await frames.next()) {
    if (frame->opcode == close) {
      record->closeReceived = true;
      const std::string& payload = frame->payload;
      if (payload.size() >= 2) {
        record->closeCode = static_cast<unsigned char>(payload[0]) << 8 | static_cast<unsigned char>(payload[1]);
      }
      break;
    }
    if (frame->opcode == pong) {
      ++record->pongs;
      continue;
    }
    if (frame->opcode == ping) continue;  // no client of this relay pings
    const bool starts = frame->opcode == text || frame->opcode == binary;
    if (!starts && frame->opcode != continuation) break;
    if (starts == kind.has_value()) break;  // a message begun inside another, or a stray continuation
    if (starts) kind = frame->opcode;
    message += frame->payload;
    if (message.size() > kLargestMessage) break;
    if (!frame->final) continue;
    ++record->messagesIn;
    record->bytesIn += message.size();
    record->largestIn = std::max(record->largestIn, message.size());
    if (kind == text) ++record->textIn;
    if (peer != nullptr) {
      error_code ec;
      co_await asio::async_write(*peer, asio::buffer(message), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    message.clear();
    kind.reset();
  }
  error_code ignored;
  if (peer != nullptr) peer->close(ignored);
  drop(stream);
}

// Bootstrap peer → relay client: each read goes out as one binary message.
asio::awaitable<void> peerToClient(TlsStream& stream, tcp::socket& peer) {
  std::array<char, kLargestMessage> buffer;
  for (;;) {
    error_code ec;
    std::size_t count = co_await peer.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    if (!co_await writeFrame(stream, binary, std::string_view(buffer.data(), count))) break;
  }
  error_code ignored;
  peer.close(ignored);
  drop(stream);
}

// The session's coroutine, in this namespace with the types its frame holds; Relay::session hands it out.
asio::awaitable<void> serve(Wallet& wallet, tcp::endpoint bootstrap, TlsStream& stream,
                            http::request<http::string_body> request, std::string nodeId) {
  auto executor = co_await asio::this_coro::executor;
  RelayScript script = wallet.relayScript();  // as it was at the upgrade
  auto record = wallet.relaySessions().open(std::move(nodeId),
                                             std::string(request[http::field::sec_websocket_protocol]));
  struct Ended {
    RelaySessionRecord& record;
    ~Ended() {
      record.ended = true;
      record.reset = nullptr;
    }
  } ended{*record};
  record->reset = [&stream] { drop(stream); };
  error_code ec;
  auto use = asio::redirect_error(asio::use_awaitable, ec);

  beast::get_lowest_layer(stream).expires_never();
  // Relayed bytes go on at once, as the bridge sends them.
  beast::get_lowest_layer(stream).socket().set_option(tcp::no_delay(true), ec);
  {
    websocket::stream<TlsStream&> handshake(stream);
    handshake.set_option(websocket::stream_base::timeout{.handshake_timeout = std::chrono::seconds(30),
                                                         .idle_timeout = websocket::stream_base::none(),
                                                         .keep_alive_pings = false});
    handshake.set_option(websocket::stream_base::decorator([&script](websocket::response_type& response) {
      if (!script.subprotocol.empty()) response.set(http::field::sec_websocket_protocol, script.subprotocol);
    }));
    co_await handshake.async_accept(request, use);
    if (ec) co_return;
  }

  tcp::socket peer(executor);
  const bool joined = script.then == RelayScript::Then::join;
  if (joined) {
    co_await peer.async_connect(bootstrap, use);
    if (ec) {
      drop(stream);
      co_return;
    }
    peer.set_option(tcp::no_delay(true), ec);
  }

  // A stalling relay reads nothing at all; any other reads from the start, whatever it writes.
  auto readerEnded = std::make_shared<asio::steady_timer>(executor);
  auto reading = std::make_shared<bool>(script.then != RelayScript::Then::stall);
  if (*reading) {
    asio::co_spawn(executor, readClient(stream, joined ? &peer : nullptr, record),
                   [readerEnded, reading](std::exception_ptr) {
                     *reading = false;
                     readerEnded->cancel();
                   });
  }

  bool written = true;
  for (const RelayMessage& message : script.send) {
    Opcode opcode = message.kind == RelayMessage::Kind::ping ? ping
                    : message.kind == RelayMessage::Kind::text ? text
                                                                : binary;
    if (message.fragments.empty()) {
      written = co_await writeFrame(stream, opcode, message.payload);
    } else {
      std::string_view rest = message.payload;
      for (std::size_t i = 0; written && i < message.fragments.size(); ++i) {
        const bool last = i + 1 == message.fragments.size();
        written = co_await writeFrame(stream, i == 0 ? opcode : continuation, rest.substr(0, message.fragments[i]),
                                      last);
        rest.remove_prefix(message.fragments[i]);
      }
    }
    if (!written) break;
  }
  if (written) {
    switch (script.then) {
      case RelayScript::Then::close:
        drop(stream);
        break;
      case RelayScript::Then::closeMessage: {
        const std::string normal{"\x03\xE8", 2};  // 1000, a normal closure
        co_await writeFrame(stream, close, normal);
        break;  // the reader takes the client's answer
      }
      case RelayScript::Then::stall: {
        asio::steady_timer stall(executor, kStallLimit);
        co_await stall.async_wait(use);
        drop(stream);
        break;
      }
      case RelayScript::Then::join:
        co_await peerToClient(stream, peer);
        break;
    }
  }
  // Whatever ended the writing, the client's last frames may still be on their way or already
  // received (a close message that came before a reset cut a write short): the session ends with
  // the reader, which is given a while before the connection is dropped under it.
  if (*reading) {
    readerEnded->expires_after(kClosingLimit);
    co_await readerEnded->async_wait(use);
  }
  if (*reading) {
    drop(stream);
    readerEnded->expires_at(asio::steady_timer::time_point::max());
    co_await readerEnded->async_wait(use);
  }
}

}  // namespace

asio::awaitable<void> Relay::session(TlsStream& stream, http::request<http::string_body> request, std::string nodeId) {
  return serve(wallet_, bootstrap_, stream, std::move(request), std::move(nodeId));
}

}  // namespace korva::wallet
