/*
 * Serves HTTP on a loopback port by turning each request into a call of the caller's handler, and
 * the handler's result into a JSON response. serveApi binds first, then hands the acceptor to
 * acceptLoop, which starts one session coroutine per connection. Everything runs on the caller's
 * I/O context, so a handler that blocks holds up the thread that runs it.
 */
#include "participant/peer_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "support/loopback_listener.hpp"

namespace korva::peer {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::string_view kBindFailed = "cannot listen on 127.0.0.1 at the configured apiport";
// A body above 65536 bytes makes the read fail, which ends the session before the handler is
// called.
constexpr std::size_t kLargestRequestBody = 64 * 1024;
constexpr auto kIdleLimit = std::chrono::seconds(60);

asio::awaitable<void> session(tcp::socket socket, Handler handler) {
  error_code ec;
  auto use = asio::redirect_error(asio::use_awaitable, ec);
  beast::tcp_stream stream(std::move(socket));
  // Kept across requests: bytes read past the end of one request are the start of the next.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kLargestRequestBody);
    stream.expires_after(kIdleLimit);
    co_await http::async_read(stream, buffer, parser, use);
    if (ec) break;
    const auto& request = parser.get();
    Served served = handler(ApiRequest{.method = std::string(request.method_string()),
                                       .target = std::string(request.target()),
                                       .authorization = std::string(request[http::field::authorization]),
                                       .body = request.body()});
    // A timer, not a sleep, so that only this session waits while other connections go on.
    if (served.delay.count() > 0) {
      asio::steady_timer timer(stream.get_executor(), served.delay);
      co_await timer.async_wait(use);
    }
    http::response<http::string_body> response{static_cast<http::status>(served.answer.status), request.version()};
    response.set(http::field::content_type, "application/json");
    for (const auto& [name, value] : served.answer.headers) response.set(name, value);
    response.body() = std::move(served.answer.body);
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    // The deadline set before the read keeps running through the delay. After a delay of 90 s the
    // write would find its 60 s already spent, so it gets a new limit.
    stream.expires_after(kIdleLimit);
    co_await http::async_write(stream, response, use);
    if (ec || !response.keep_alive()) break;
  }
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

asio::awaitable<void> acceptLoop(std::unique_ptr<tcp::acceptor> acceptor, Handler handler) {
  for (;;) {
    error_code ec;
    tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    // The acceptor belongs to this coroutine's frame, so returning also closes the listening port.
    if (ec) co_return;
    asio::co_spawn(acceptor->get_executor(), session(std::move(socket), handler), asio::detached);
  }
}

}  // namespace

Status serveApi(asio::io_context& io, std::uint16_t port, Handler handler) {
  auto acceptor = std::make_unique<tcp::acceptor>(io);
  if (testsupport::listenOnLoopback(*acceptor, port)) return fail(kBindFailed);
  asio::co_spawn(io, acceptLoop(std::move(acceptor), std::move(handler)), asio::detached);
  return {};
}

}  // namespace korva::peer
