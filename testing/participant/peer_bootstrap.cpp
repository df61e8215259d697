/*
 * Keeps a TCP connection to the bootstrap peer going from a coroutine on the caller's io_context.
 * keepBootstrapConnection prepares both greeting lines and spawns dialLoop, which runs
 * connectOnce, pauses and dials again without end. connectOnce calls back with true after an exact
 * greeting and with false when that connection ends, so a failed dial or a wrong greeting makes no
 * callback.
 */
#include "participant/peer_bootstrap.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>

namespace korva::peer {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kRedialPause = std::chrono::milliseconds(500);
// Once this many bytes have arrived without a newline, the read fails and the connection is
// dropped.
constexpr std::size_t kLongestGreeting = 512;

// One connection from dial to end; true while it was greeted.
asio::awaitable<void> connectOnce(const tcp::endpoint& endpoint, const std::string& hello, const std::string& expected,
                                  const std::function<void(bool)>& connected, std::chrono::milliseconds greetingLimit) {
  error_code ec;
  auto use = asio::redirect_error(asio::use_awaitable, ec);
  boost::beast::tcp_stream stream(co_await asio::this_coro::executor);
  // One deadline covers the connect, the hello and the greeting together; it is not restarted
  // between them.
  stream.expires_after(greetingLimit);
  co_await stream.async_connect(endpoint, use);
  if (ec) co_return;
  co_await asio::async_write(stream, asio::buffer(hello), use);
  if (ec) co_return;
  asio::streambuf line(kLongestGreeting);
  std::size_t size = co_await asio::async_read_until(stream, line, '\n', use);
  if (ec) co_return;
  std::string greeting(asio::buffers_begin(line.data()), asio::buffers_begin(line.data()) + static_cast<std::ptrdiff_t>(size));
  if (greeting != expected) co_return;
  line.consume(size);

  connected(true);
  // Without this the greeting deadline would still be running and would cut a greeted connection.
  stream.expires_never();
  // Whatever the bootstrap peer sends afterwards is read and dropped; the end of the connection is
  // what matters.
  std::array<char, 4096> sink{};
  for (;;) {
    co_await stream.async_read_some(asio::buffer(sink), use);
    if (ec) break;
  }
  connected(false);
}

// The parameters are taken by value because the spawning call returns at once; connectOnce may
// borrow them, since this frame outlives it.
asio::awaitable<void> dialLoop(tcp::endpoint endpoint, std::string hello, std::string expected,
                               std::function<void(bool)> connected,
                               std::function<std::chrono::milliseconds()> greetingLimit) {
  for (;;) {
    co_await connectOnce(endpoint, hello, expected, connected, greetingLimit());
    // Also follows a refused dial, so an absent bootstrap peer does not cause a busy loop.
    asio::steady_timer pause(co_await asio::this_coro::executor, kRedialPause);
    error_code ec;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace

void keepBootstrapConnection(asio::io_context& io, BootstrapAddress address, std::string ownPeerId,
                             std::function<void(bool)> connected,
                             std::function<std::chrono::milliseconds()> greetingLimit) {
  error_code ec;
  auto host = asio::ip::make_address(address.host, ec);
  if (ec) return;
  asio::co_spawn(io,
                 dialLoop(tcp::endpoint(host, address.port), std::string(kPeerHello) + ownPeerId + "\n",
                          std::string(kBootstrapHello) + address.peerId + "\n", std::move(connected),
                          std::move(greetingLimit)),
                 asio::detached);
}

}  // namespace korva::peer
