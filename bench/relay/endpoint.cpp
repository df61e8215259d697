#include "endpoint.hpp"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <memory>
#include <vector>

namespace korva::bench {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t kChunk = 65536;

template <class Stream>
asio::awaitable<void> session(Stream& stream) {
  error_code ec;
  auto use = asio::redirect_error(asio::use_awaitable, ec);
  char mode = 0;
  co_await asio::async_read(stream, asio::buffer(&mode, 1), use);
  if (ec) co_return;
  std::vector<char> buffer(kChunk, 'x');
  if (mode == 'E') {
    for (;;) {
      std::size_t count = co_await stream.async_read_some(asio::buffer(buffer), use);
      if (ec) co_return;
      co_await asio::async_write(stream, asio::buffer(buffer.data(), count), use);
      if (ec) co_return;
    }
  }
  std::uint64_t total = 0;
  co_await asio::async_read(stream, asio::buffer(&total, sizeof total), use);
  if (ec) co_return;
  if (mode == 'U') {
    while (total > 0) {
      std::size_t count = co_await stream.async_read_some(asio::buffer(buffer.data(), std::min<std::uint64_t>(total, kChunk)), use);
      if (ec) co_return;
      total -= count;
    }
    char done = 'K';
    co_await asio::async_write(stream, asio::buffer(&done, 1), use);
  } else if (mode == 'D') {
    while (total > 0) {
      std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(total, kChunk));
      co_await asio::async_write(stream, asio::buffer(buffer.data(), count), use);
      if (ec) co_return;
      total -= count;
    }
    // Hold the connection until the client has read everything and leaves.
    co_await stream.async_read_some(asio::buffer(buffer), use);
  }
}

asio::awaitable<void> tlsSession(tcp::socket socket, asio::ssl::context& tls) {
  socket.set_option(tcp::no_delay(true));
  asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
  error_code ec;
  co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
  if (!ec) co_await session(stream);
}

asio::awaitable<void> plainSession(tcp::socket socket) {
  socket.set_option(tcp::no_delay(true));
  co_await session(socket);
}

template <class Start>
asio::awaitable<void> acceptLoop(std::unique_ptr<tcp::acceptor> acceptor, Start start) {
  for (;;) {
    error_code ec;
    tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    asio::co_spawn(acceptor->get_executor(), start(std::move(socket)), asio::detached);
  }
}

std::unique_ptr<tcp::acceptor> loopback(asio::io_context& io) {
  return std::make_unique<tcp::acceptor>(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
}

}  // namespace

std::uint16_t startTlsEndpoint(asio::io_context& io, asio::ssl::context& tls) {
  auto acceptor = loopback(io);
  std::uint16_t port = acceptor->local_endpoint().port();
  asio::co_spawn(io, acceptLoop(std::move(acceptor), [&tls](tcp::socket s) { return tlsSession(std::move(s), tls); }),
                 asio::detached);
  return port;
}

std::uint16_t startPlainEndpoint(asio::io_context& io) {
  auto acceptor = loopback(io);
  std::uint16_t port = acceptor->local_endpoint().port();
  asio::co_spawn(io, acceptLoop(std::move(acceptor), [](tcp::socket s) { return plainSession(std::move(s)); }),
                 asio::detached);
  return port;
}

}  // namespace korva::bench
