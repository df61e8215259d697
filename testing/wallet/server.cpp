/*
 * Accepts loopback connections and runs each as its own coroutine, which reads requests in turn
 * and answers them through the route. A request first waits at the hold gate, if there is one; a
 * relay upgrade over TLS skips both gate and route and takes the connection over. The gate is
 * shared by the connections, and its set of waiting timers has no lock, so changes to the holds
 * belong on the thread that runs these coroutines.
 */
#include "support/loopback_listener.hpp"
#include "wallet/server.hpp"

#include <boost/beast/websocket/rfc6455.hpp>
#include <type_traits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>

#include "wallet/manifest.hpp"
#include "wallet/relay_session.hpp"

namespace korva::wallet {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::string_view kBindFailed = "cannot listen on 127.0.0.1 at that port";
constexpr std::size_t kLargestRequestBody = 1024 * 1024;
// An idle or stalled client loses its connection after this long.
constexpr auto kIdleLimit = std::chrono::seconds(60);

// Copies everything into strings of its own, so the result stays usable after the parser has given
// its message away.
HttpRequest plain(const http::request<http::string_body>& request) {
  HttpRequest out{.method = std::string(request.method_string()), .target = std::string(request.target()),
                  .body = request.body()};
  for (const auto& field : request) out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return out;
}

http::response<http::string_body> wire(HttpResponse answer, unsigned version, bool keepAlive) {
  http::response<http::string_body> response{static_cast<http::status>(answer.status), version};
  response.set(http::field::content_type, "application/json");
  // Set after the default content type, so an answer that brings its own Content-Type replaces it.
  for (const auto& [name, value] : answer.headers) response.set(name, value);
  response.body() = std::move(answer.body);
  response.keep_alive(keepAlive);
  // Needs the final body, since it derives Content-Length from it.
  response.prepare_payload();
  return response;
}

// One connection: read a request, answer it, until either side closes. Each step is one stage with
// its failure ending the connection.
template <class Stream>
asio::awaitable<void> exchangeLoop(Stream& stream, const Route& route, Relay* relay, HoldGate* gate) {
  error_code ec;
  auto use = asio::redirect_error(asio::use_awaitable, ec);
  // Outlives the single request: a read may already take in the start of the next one, which the
  // following round then parses.
  beast::flat_buffer buffer;
  for (;;) {
    // A parser serves one message only, hence a new one each round. A body over the limit fails
    // the read and ends the connection without an answer.
    http::request_parser<http::string_body> parser;
    parser.body_limit(kLargestRequestBody);
    beast::get_lowest_layer(stream).expires_after(kIdleLimit);
    co_await http::async_read(stream, buffer, parser, use);
    if (ec) co_return;
    const auto& request = parser.get();
    HttpRequest asked = plain(request);
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      // The relay's upgrade leaves the exchange loop for good: admitted, the connection becomes a
      // relay session; refused, it gets its answer and is closed.
      if (relay != nullptr && asked.path() == kRelayPath && beast::websocket::is_upgrade(request)) {
        RelayAdmission admission = relay->admit(asked);
        if (!admission.refusal) {
          // release() moves out the message `request` refers to, so nothing may read `request`
          // afterwards and the loop cannot go on.
          co_await relay->session(stream, parser.release(), admission.node->id);
          co_return;
        }
        auto refusal = wire(std::move(*admission.refusal), request.version(), false);
        beast::get_lowest_layer(stream).expires_after(kIdleLimit);
        co_await http::async_write(stream, refusal, use);
        co_return;
      }
    }
    // The route is asked only after the hold, so the answer reflects the state at release, not at
    // arrival.
    if (gate != nullptr) co_await gate->pass(asked);
    auto response = wire(route(asked), request.version(), request.keep_alive());
    // The deadline is a fixed moment, so it is set anew: a request held for five minutes still
    // gets the full 60 s for its answer.
    beast::get_lowest_layer(stream).expires_after(kIdleLimit);
    co_await http::async_write(stream, response, use);
    if (ec || !response.keep_alive()) co_return;
  }
}

asio::awaitable<void> tlsSession(tcp::socket socket, asio::ssl::context& tls, Route route, Relay* relay,
                                 HoldGate* gate) {
  error_code ec;
  TlsStream stream(std::move(socket), tls);
  beast::get_lowest_layer(stream).expires_after(kIdleLimit);
  co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  co_await exchangeLoop(stream, route, relay, gate);
  // A relay session switches the deadline off, so one is set again here; a client that never
  // answers the TLS shutdown cannot keep the coroutine waiting.
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
  co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> plainSession(tcp::socket socket, Route route, HoldGate* gate) {
  beast::tcp_stream stream(std::move(socket));
  co_await exchangeLoop(stream, route, nullptr, gate);
  error_code ignored;
  // Closes only the sending side, which tells the client that no more answers follow; the socket
  // itself closes with `stream`.
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// Owns the acceptor, which therefore lives as long as the loop. Connections get their own copy of
// the route, but share `tls`, `relay` and `gate` by address.
asio::awaitable<void> acceptLoop(std::unique_ptr<tcp::acceptor> acceptor, asio::ssl::context* tls, Route route,
                                 Relay* relay, HoldGate* gate) {
  for (;;) {
    error_code ec;
    tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    if (tls != nullptr) {
      asio::co_spawn(acceptor->get_executor(), tlsSession(std::move(socket), *tls, route, relay, gate), asio::detached);
    } else {
      asio::co_spawn(acceptor->get_executor(), plainSession(std::move(socket), route, gate), asio::detached);
    }
  }
}

}  // namespace

Result<Listener> Listener::bind(asio::io_context& io, std::uint16_t port) {
  auto acceptor = std::make_unique<tcp::acceptor>(io);
  if (testsupport::listenOnLoopback(*acceptor, port)) return fail(kBindFailed);
  return Listener(std::move(acceptor));
}

std::uint16_t Listener::port() const { return acceptor_->local_endpoint().port(); }

// Can be called once: it gives the acceptor away, so port() must be asked before. The executor is
// fetched first because the move leaves acceptor_ null.
void Listener::serve(asio::ssl::context* tls, Route route, Relay* relay, HoldGate* gate) {
  auto executor = acceptor_->get_executor();
  asio::co_spawn(executor, acceptLoop(std::move(acceptor_), tls, std::move(route), relay, gate), asio::detached);
}

HoldGate::HoldGate(Holds& holds, NameOf nameOf) : holds_(holds), nameOf_(std::move(nameOf)) {
  holds_.onChange([this] {
    // Cancelling only schedules the wake-ups; the waiting coroutines erase their timers later, so
    // the set does not change during this loop.
    for (asio::steady_timer* timer : waiting_) timer->cancel();
  });
}

// `name` is a view used across the waits, so the text behind it must last until the return;
// `request` itself lives in the caller's suspended frame.
asio::awaitable<void> HoldGate::pass(const HttpRequest& request) {
  std::string_view name = nameOf_(request);
  if (name.empty() || !holds_.heldUntil(name)) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  holds_.enter(name);
  // Looked at again after every wake-up: a release ends the wait, a new length moves its end.
  while (auto until = holds_.heldUntil(name)) {
    // If a hold due to end in ten minutes is cut to five, the change cancels the wait and this
    // sets the nearer end. Expiry and cancellation need no telling apart, as heldUntil decides.
    timer.expires_at(*until);
    waiting_.insert(&timer);
    error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    // The set holds the address of a local timer, which must be gone from it before this coroutine
    // ends.
    waiting_.erase(&timer);
  }
  holds_.leave(name);
}

}  // namespace korva::wallet
