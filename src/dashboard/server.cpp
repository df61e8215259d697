#include "dashboard/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <deque>

#include "dashboard/assets.hpp"
#include "json/decode.hpp"

namespace korva::dashboard {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

// A request that takes longer than this to arrive loses its connection.
constexpr auto kRequestLimit = 30s;
// An event stream that has had nothing to say for this long gets a comment, so a closed page is
// noticed and no proxy or browser gives up on a quiet stream.
constexpr auto kKeepAlive = 15s;
// A page that reads its stream this far behind is cut off rather than queued for without end.
constexpr std::size_t kLongestQueue = 256;
constexpr std::size_t kLargestBody = 4096;

// The headers every answer carries. The page runs only its own script and style and talks only to
// this server; it is never framed, never cached and never names its URL (with the token) to anyone.
// No Access-Control-* header is ever sent, so no other origin can read an answer.
template <class Message>
void guard(Message& message) {
  message.set(http::field::cache_control, "no-store");
  message.set("X-Content-Type-Options", "nosniff");
  message.set("Referrer-Policy", "no-referrer");
  message.set("X-Frame-Options", "DENY");
  message.set("Cross-Origin-Resource-Policy", "same-origin");
  message.set("Content-Security-Policy",
              "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
              "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

http::response<http::string_body> answer(http::status status, std::string_view contentType, std::string body,
                                         unsigned version, bool keepAlive) {
  http::response<http::string_body> response{status, version};
  guard(response);
  response.set(http::field::content_type, contentType);
  response.body() = std::move(body);
  response.keep_alive(keepAlive);
  response.prepare_payload();
  return response;
}

std::optional<std::string_view> header(const http::request<http::string_body>& request, std::string_view name) {
  auto found = request.find(name);
  if (found == request.end()) return std::nullopt;
  return std::string_view(found->value().data(), found->value().size());
}

struct CommandBody {
  std::string Command;
};

}  // namespace
}  // namespace korva::dashboard

namespace korva {
template <>
struct json::Schema<dashboard::CommandBody> {
  static constexpr auto fields = std::tuple{field("command", &dashboard::CommandBody::Command)};
};
}  // namespace korva

namespace korva::dashboard {

struct Server::Listener {
  explicit Listener(const asio::any_io_executor& executor) : wake(executor) {}
  std::deque<std::string> queue;
  asio::steady_timer wake;
  bool closing = false;
};

// One connection: requests one after another, until either side closes or a request turns it into
// an event stream.
struct Connection {
  static asio::awaitable<void> serve(Server& server, tcp::socket socket) {
    error_code ec;
    auto use = asio::redirect_error(asio::use_awaitable, ec);
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(8192);
      parser.body_limit(kLargestBody);
      stream.expires_after(kRequestLimit);
      co_await http::async_read(stream, buffer, parser, use);
      if (ec) co_return;
      const http::request<http::string_body>& request = parser.get();
      const RequestFacts facts{
          .method = std::string_view(request.method_string().data(), request.method_string().size()),
          .target = std::string_view(request.target().data(), request.target().size()),
          .host = header(request, "Host").value_or(""),
          .origin = header(request, "Origin"),
          .fetchSite = header(request, "Sec-Fetch-Site"),
          .tokenHeader = header(request, kTokenHeader).value_or(""),
      };
      const Verdict verdict = server.access_.judge(facts);
      const bool keepAlive = request.keep_alive();
      http::response<http::string_body> response;
      if (verdict.status != 200) {
        response = answer(static_cast<http::status>(verdict.status), "text/plain; charset=utf-8",
                          std::string(verdict.reason), request.version(), keepAlive);
      } else if (verdict.route == Route::events) {
        co_await stream_(server, stream);
        co_return;
      } else if (verdict.route == Route::command) {
        response = command(server, request);
      } else {
        const Asset asset = verdict.route == Route::page     ? page()
                            : verdict.route == Route::script ? script()
                                                             : style();
        response = answer(http::status::ok, asset.contentType, std::string(asset.body), request.version(), keepAlive);
      }
      stream.expires_after(kRequestLimit);
      co_await http::async_write(stream, response, use);
      if (ec || !keepAlive || server.closed_) co_return;
    }
  }

  static http::response<http::string_body> command(Server& server, const http::request<http::string_body>& request) {
    const bool keepAlive = request.keep_alive();
    const auto contentType = header(request, "Content-Type").value_or("");
    // A JSON body cannot come from a plain form, and fetch() can send it across origins only after a
    // preflight, which this server never grants.
    if (contentType.substr(0, contentType.find(';')) != "application/json") {
      return answer(http::status::unsupported_media_type, "text/plain; charset=utf-8", std::string(kNeedsJson),
                    request.version(), keepAlive);
    }
    auto body = json::decode<CommandBody>(request.body());
    if (!body) {
      return answer(http::status::bad_request, "text/plain; charset=utf-8", std::string(kBadCommand), request.version(),
                    keepAlive);
    }
    const CommandAnswer outcome = server.hooks_.command(body->Command);
    return answer(static_cast<http::status>(outcome.status), "text/plain; charset=utf-8", std::string(outcome.text),
                  request.version(), keepAlive);
  }

  static asio::awaitable<void> stream_(Server& server, beast::tcp_stream& stream) {
    error_code ec;
    auto use = asio::redirect_error(asio::use_awaitable, ec);
    auto listener = std::make_shared<Server::Listener>(stream.get_executor());
    listener->queue.push_back(server.hooks_.snapshot());
    listener->closing = server.closed_;
    server.listeners_.insert(listener);
    // The body runs until the connection ends, so it has no length; the browser reads it as it comes.
    http::response<http::empty_body> head{http::status::ok, 11};
    guard(head);
    head.set(http::field::content_type, "text/event-stream");
    head.keep_alive(false);
    http::response_serializer<http::empty_body> serializer(head);
    stream.expires_after(kRequestLimit);
    co_await http::async_write_header(stream, serializer, use);
    while (!ec) {
      while (!listener->queue.empty() && !ec) {
        const std::string text = std::move(listener->queue.front());
        listener->queue.pop_front();
        stream.expires_after(kRequestLimit);
        co_await asio::async_write(stream, asio::buffer(text), use);
      }
      if (ec || listener->closing) break;
      listener->wake.expires_after(kKeepAlive);
      co_await listener->wake.async_wait(use);
      // The timer ran out: nothing was said for a while. Cancelled: there is news.
      if (!ec) listener->queue.push_back(": keep-alive\n\n");
      ec = {};
    }
    server.listeners_.erase(listener);
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  }
};

Result<std::unique_ptr<Server>> Server::listen(asio::io_context& io, std::uint16_t port, std::string token,
                                               ServerHooks hooks) {
  tcp::acceptor acceptor(io);
  error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(kCannotListen);
  const std::uint16_t bound = acceptor.local_endpoint(ec).port();
  if (ec) return fail(kCannotListen);
  auto server = std::unique_ptr<Server>(new Server(io, std::move(acceptor), bound, std::move(token), std::move(hooks)));
  server->accept();
  return server;
}

Server::Server(asio::io_context& io, tcp::acceptor acceptor, std::uint16_t port, std::string token, ServerHooks hooks)
    : io_(io), acceptor_(std::move(acceptor)), port_(port), access_(port, std::move(token)), hooks_(std::move(hooks)) {}

Server::~Server() {
  error_code ignored;
  acceptor_.close(ignored);
}

void Server::accept() {
  acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
    if (ec || closed_) return;
    asio::co_spawn(io_, Connection::serve(*this, std::move(socket)), asio::detached);
    accept();
  });
}

void Server::broadcast(const std::string& text) {
  for (const auto& listener : listeners_) {
    if (listener->queue.size() >= kLongestQueue) {
      listener->closing = true;
      listener->queue.clear();
    } else {
      listener->queue.push_back(text);
    }
    listener->wake.cancel();
  }
}

void Server::close() {
  closed_ = true;
  error_code ignored;
  acceptor_.close(ignored);
  for (const auto& listener : listeners_) {
    listener->closing = true;
    listener->wake.cancel();
  }
}

}  // namespace korva::dashboard
