/*
 * Accepts proxy connections on a loopback port, records each request's method and target, and
 * joins a CONNECT client to one fixed local port. All coroutines run on a single I/O context
 * served by one thread that State owns. That thread appends to the list of seen requests while the
 * test's thread may read it, so the mutex guards the list; both port numbers are set before the
 * thread starts and need no lock.
 */
#include "support/loopback_listener.hpp"
#include "support/connect_proxy.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <mutex>
#include <thread>

namespace korva::testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::string_view kProxyFailed = "test proxy could not start";

}  // namespace

// The coroutines are members and use this object through their whole run, so it stays at one heap
// address and must outlive the I/O context's work.
struct ConnectProxy::State {
  // Members of State, not of the anonymous namespace: the session coroutine's frame holds a Tunnel,
  // and a frame of State's must not hold a type of lesser linkage.
  struct Tunnel {
    tcp::socket client;
    tcp::socket upstream;
    void close() {
      error_code ignored;
      client.close(ignored);
      upstream.close(ignored);
    }
  };

  // Copies one direction of a tunnel. The two socket references point into the tunnel, and the
  // shared pointer keeps it alive while this coroutine is suspended.
  static asio::awaitable<void> pipe(std::shared_ptr<Tunnel> tunnel, tcp::socket& from, tcp::socket& to) {
    error_code ec;
    auto use = asio::redirect_error(asio::use_awaitable, ec);
    char data[16 * 1024];
    for (;;) {
      std::size_t n = co_await from.async_read_some(asio::buffer(data), use);
      if (ec) break;
      co_await asio::async_write(to, asio::buffer(data, n), use);
      if (ec) break;
    }
    // Closing both sockets makes the opposite direction's pending read fail, so that coroutine
    // ends too and the last owner frees the tunnel.
    tunnel->close();
  }

  std::uint16_t upstreamPort = 0;
  std::uint16_t port = 0;
  mutable std::mutex mutex;
  std::vector<std::string> seen;
  std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();
  std::thread thread;

  asio::awaitable<void> session(tcp::socket socket) {
    error_code ec;
    auto use = asio::redirect_error(asio::use_awaitable, ec);
    beast::flat_buffer buffer;
    // Only the header is read: what follows a CONNECT header is tunnel data, not a request body.
    http::request_parser<http::empty_body> parser;
    co_await http::async_read_header(socket, buffer, parser, use);
    if (ec) co_return;
    const auto& request = parser.get();
    {
      // The block releases the lock before the next suspension. The entry is made before the
      // method is checked, so refused requests are listed as well, and a client that has its 200
      // answer can count on its entry being there.
      std::lock_guard lock(mutex);
      seen.push_back(std::string(request.method_string()) + " " + std::string(request.target()));
    }
    if (request.method() != http::verb::connect) {
      std::string refusal = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      co_await asio::async_write(socket, asio::buffer(refusal), use);
      co_return;
    }
    auto tunnel = std::make_shared<Tunnel>(Tunnel{std::move(socket), tcp::socket(*io)});
    // The host in the request plays no part here; it is only recorded.
    co_await tunnel->upstream.async_connect({asio::ip::make_address_v4("127.0.0.1"), upstreamPort}, use);
    if (ec) {
      std::string refusal = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
      co_await asio::async_write(tunnel->client, asio::buffer(refusal), use);
      co_return;
    }
    std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    co_await asio::async_write(tunnel->client, asio::buffer(established), use);
    // A client may send its first tunnel bytes together with the header. They are already in this
    // buffer and would be lost if not passed on before the pipes start.
    if (buffer.size() > 0) co_await asio::async_write(tunnel->upstream, buffer.data(), use);
    if (ec) co_return;
    // Each pipe holds the tunnel, so it lives on after this session coroutine returns.
    asio::co_spawn(*io, pipe(tunnel, tunnel->client, tunnel->upstream), asio::detached);
    asio::co_spawn(*io, pipe(tunnel, tunnel->upstream, tunnel->client), asio::detached);
  }

  asio::awaitable<void> acceptLoop(tcp::acceptor acceptor) {
    for (;;) {
      error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      asio::co_spawn(*io, session(std::move(socket)), asio::detached);
    }
  }
};

ConnectProxy::ConnectProxy(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<ConnectProxy>> ConnectProxy::start(std::uint16_t upstreamPort) {
  auto state = std::make_unique<State>();
  state->upstreamPort = upstreamPort;
  tcp::acceptor acceptor(*state->io);
  // Port 0 lets the system pick a free port, which is read back before the acceptor is moved away.
  if (listenOnLoopback(acceptor, 0)) return fail(kProxyFailed);
  state->port = acceptor.local_endpoint().port();
  // Spawned before the thread starts, because run() returns at once when a context has no work.
  asio::co_spawn(*state->io, state->acceptLoop(std::move(acceptor)), asio::detached);
  state->thread = std::thread([io = state->io.get()] { io->run(); });
  return std::unique_ptr<ConnectProxy>(new ConnectProxy(std::move(state)));
}

ConnectProxy::~ConnectProxy() {
  state_->io->stop();
  state_->thread.join();
  // With the thread joined, nothing runs any more. Destroying the context now frees the suspended
  // coroutines and their sockets while the rest of State still exists.
  state_->io.reset();
}

std::uint16_t ConnectProxy::port() const { return state_->port; }

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}

}  // namespace korva::testsupport
