/*
 * Runs a small greeting-and-echo server as coroutines on the caller's io_context.
 * startBootstrapPeer opens the listener and spawns acceptLoop, which spawns one greetAndEcho for
 * each connection. Each coroutine owns its socket or acceptor, so returning closes it. Errors
 * arrive in ec and simply end the coroutine concerned.
 */
#include "wallet/bootstrap.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <array>
#include <memory>

#include "support/loopback_listener.hpp"

namespace korva::wallet {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::string_view kCannotListen = "the bootstrap peer cannot listen on 127.0.0.1";

// Greeting, then every further byte back, until the other side ends.
asio::awaitable<void> greetAndEcho(tcp::socket socket, std::function<std::string()> peerId) {
  error_code ec;
  auto use = asio::redirect_error(asio::use_awaitable, ec);
  // The limit makes async_read_until fail once 1024 bytes hold no line feed, which ends the
  // connection.
  asio::streambuf received(kLongestHello);
  std::size_t lineEnd = co_await asio::async_read_until(socket, received, '\n', use);
  if (ec) co_return;
  // lineEnd counts the line feed, hence the minus one: "KORVA-PEER-HELLO p1" plus its line feed
  // gives 20, and line keeps 19 characters.
  std::string line(asio::buffers_begin(received.data()), asio::buffers_begin(received.data()) + lineEnd - 1);
  received.consume(lineEnd);
  if (!peerHello(line)) co_return;
  // The answer stays in a local because asio::buffer does not own the bytes it sends.
  std::string answer = std::string(kBootstrapHello) + peerId() + "\n";
  co_await asio::async_write(socket, asio::buffer(answer), use);
  if (ec) co_return;
  // Bytes that came with the greeting are the first to echo.
  if (received.size() > 0) {
    co_await asio::async_write(socket, received.data(), use);
    if (ec) co_return;
  }
  std::array<char, 65536> buffer;
  for (;;) {
    std::size_t count = co_await socket.async_read_some(asio::buffer(buffer), use);
    if (ec) co_return;
    co_await asio::async_write(socket, asio::buffer(buffer.data(), count), use);
    if (ec) co_return;
  }
}

asio::awaitable<void> acceptLoop(std::unique_ptr<tcp::acceptor> acceptor, std::function<std::string()> peerId) {
  for (;;) {
    error_code ec;
    tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    asio::co_spawn(acceptor->get_executor(), greetAndEcho(std::move(socket), peerId), asio::detached);
  }
}

}  // namespace

std::optional<std::string_view> peerHello(std::string_view line) {
  if (!line.starts_with(kPeerHello)) return std::nullopt;
  std::string_view id = line.substr(kPeerHello.size());
  // A carriage return is refused too, so a greeting ended by CR LF does not count. The returned id
  // is a view into line.
  if (id.empty() || id.find_first_of(" \t\r") != std::string_view::npos) return std::nullopt;
  return id;
}

Result<tcp::endpoint> startBootstrapPeer(asio::io_context& io, std::function<std::string()> peerId) {
  auto acceptor = std::make_unique<tcp::acceptor>(io);
  if (testsupport::listenOnLoopback(*acceptor, 0)) return fail(kCannotListen);
  // Read before the acceptor is moved into the loop; asking for port 0 means the real port is
  // known only now.
  tcp::endpoint endpoint = acceptor->local_endpoint();
  asio::co_spawn(io, acceptLoop(std::move(acceptor), std::move(peerId)), asio::detached);
  return endpoint;
}

}  // namespace korva::wallet
