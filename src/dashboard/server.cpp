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
#include <algorithm>
#include <deque>

#include "core/loopback.hpp"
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
// Connections open at once. A page needs two or three; the cap keeps a flood of connections from
// taking every descriptor the companion and its participant need.
constexpr std::size_t kMostConnections = 64;
// After a failed accept (no descriptor left, say) the listener tries again this much later instead
// of giving up or spinning.
constexpr auto kAcceptPause = 100ms;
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

// A connection the server holds. One that has not yet shown the token in a request is the first to
// go when the cap is reached, so a flood of idle or asset-only connections cannot lock the page out.
struct Server::Slot {
  beast::tcp_stream* stream = nullptr;
  bool admitted = false;
};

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
    const auto slot = std::make_shared<Server::Slot>(Server::Slot{.stream = &stream});
    server.slots_->push_back(slot);
    // Held weakly: a suspended connection is destroyed with the I/O context, after the server.
    struct Release {
      std::weak_ptr<Server::Slots> slots;
      std::shared_ptr<Server::Slot> slot;
      ~Release() {
        if (auto held = slots.lock()) std::erase(*held, slot);
      }
    } release{server.slots_, slot};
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
      // The script and the style sheet are served to anyone who can connect: a connection that
      // fetched only those is not the owner's and stays among the first to be closed.
      if (verdict.tokenShown) slot->admitted = true;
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
  // The system's reason stays here: the message is the dashboard's own.
  auto bound = listenOnLoopback(acceptor, port);
  if (!bound) return fail(kCannotListen);
  auto server = std::unique_ptr<Server>(new Server(io, std::move(acceptor), *bound, std::move(token), std::move(hooks)));
  server->accept();
  return server;
}

Server::Server(asio::io_context& io, tcp::acceptor acceptor, std::uint16_t port, std::string token, ServerHooks hooks)
    : io_(io),
      acceptor_(std::move(acceptor)),
      acceptPause_(io),
      port_(port),
      access_(port, std::move(token)),
      hooks_(std::move(hooks)) {}

Server::~Server() {
  error_code ignored;
  acceptor_.close(ignored);
}

void Server::accept() {
  acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
    if (closed_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, or a connection reset before it was taken: the listener stays, and
      // tries again once the moment has passed.
      acceptPause_.expires_after(kAcceptPause);
      acceptPause_.async_wait([this](error_code waited) {
        if (!waited && !closed_) accept();
      });
      return;
    }
    if (slots_->size() >= kMostConnections && !evictOneNotAdmitted()) {
      error_code ignored;
      socket.close(ignored);
    } else {
      asio::co_spawn(io_, Connection::serve(*this, std::move(socket)), asio::detached);
    }
    accept();
  });
}

bool Server::evictOneNotAdmitted() {
  const auto oldest = std::find_if(slots_->begin(), slots_->end(), [](const auto& slot) { return !slot->admitted; });
  if (oldest == slots_->end()) return false;
  // Closing the stream ends its pending read; its coroutine then finds its slot already gone.
  (*oldest)->stream->close();
  slots_->erase(oldest);
  return true;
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
  acceptPause_.cancel();
  for (const auto& listener : listeners_) {
    listener->closing = true;
    listener->wake.cancel();
  }
}

}  // namespace korva::dashboard
