/*
 * Runs a small HTTP server on one background thread, with Boost.Asio coroutines in place of a
 * thread per connection. start() loads the certificates, binds the port and launches acceptLoop(),
 * which spawns a session() for each connection; that does the TLS handshake where one is wanted
 * and hands the stream to serve(), which reads, records, asks the handler and answers until the
 * connection ends. The handler runs on the same thread, so while it blocks the other connections
 * wait. The test's thread shares the recorded requests with it under a mutex.
 */
#include "support/loopback_listener.hpp"
#include "support/https_server.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cctype>
#include <mutex>
#include <thread>

namespace korva::testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::string_view kServerFailed = "test server could not start";

bool sameName(std::string_view a, std::string_view b) {
  // Bytes go through unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  return a.size() == b.size() && std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

std::optional<std::string> SeenRequest::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (sameName(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::size_t SeenRequest::count(std::string_view name) const {
  return static_cast<std::size_t>(std::ranges::count_if(headers, [&](const Header& h) { return sameName(h.name, name); }));
}

// The handler, options, TLS settings and port are set before the thread starts and not changed
// afterwards, so they need no lock.
struct HttpsServer::State {
  Handler handler;
  Options options;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  std::uint16_t port = 0;
  mutable std::mutex mutex;
  std::vector<SeenRequest> seen;
  std::atomic<std::size_t> accepted = 0;
  // Last, so that it is made after and destroyed before what its pending coroutines refer to.
  std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();
  std::thread thread;

  // The timer's expiry is the largest time point, so the coroutine stays suspended, its connection
  // open, until the destructor frees the io_context.
  asio::awaitable<void> waitForever() {
    error_code ec;
    asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }

  asio::awaitable<void> pause(std::chrono::milliseconds duration) {
    if (duration <= std::chrono::milliseconds::zero()) co_return;
    error_code ec;
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }

  asio::awaitable<void> session(tcp::socket socket, std::size_t connection) {
    if (!options.handshake) {
      co_await waitForever();
      co_return;
    }
    if (options.plain) {
      beast::tcp_stream stream(std::move(socket));
      error_code ignored;
      if (co_await serve(stream, connection)) stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
    error_code ec;
    beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), tls);
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
    // A client that rejects the certificate ends here: counted by connections(), absent from
    // requests().
    if (ec) co_return;
    if (co_await serve(stream, connection)) {
      co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
    }
  }

  // The exchange loop over either stream; true when it ended cleanly and the stream should be closed.
  template <class Stream>
  asio::awaitable<bool> serve(Stream& stream, std::size_t connection) {
    error_code ec;
    auto use = asio::redirect_error(asio::use_awaitable, ec);
    // Kept across the loop: a read may take in bytes of the next request, which the next round
    // needs.
    beast::flat_buffer buffer;
    for (;;) {
      // A parser takes one message, so each round has its own. A body over 16 MiB makes the read
      // fail, and the connection is dropped with nothing recorded.
      http::request_parser<http::string_body> parser;
      parser.body_limit(16 * 1024 * 1024);
      co_await http::async_read(stream, buffer, parser, use);
      if (ec) co_return false;
      const auto& request = parser.get();
      SeenRequest seenRequest{.method = std::string(request.method_string()),
                              .target = std::string(request.target()),
                              .body = request.body(),
                              .connection = connection};
      for (const auto& field : request) {
        seenRequest.headers.push_back({std::string(field.name_string()), std::string(field.value())});
      }
      {
        // Recorded before the handler is asked, so requests that get no answer show up too. The
        // lock ends before the handler runs, which may therefore call requests() itself.
        std::lock_guard lock(mutex);
        seen.push_back(seenRequest);
      }
      Reply reply = handler(seenRequest);
      co_await pause(reply.delay);
      if (reply.silent) {
        co_await waitForever();
        co_return false;
      }

      // The head goes out alone, then the body through the writes below, so that it can be cut
      // into pieces.
      http::response<http::empty_body> head{static_cast<http::status>(reply.status), request.version()};
      for (const Header& h : reply.headers) head.insert(h.name, h.value);
      // Set after the handler's own headers, so it replaces a Content-Length among them.
      head.content_length(reply.body.size());
      head.keep_alive(request.keep_alive());
      http::response_serializer<http::empty_body> serializer{head};
      co_await http::async_write_header(stream, serializer, use);
      if (ec) co_return false;
      // Ten bytes with trickleBytes 4 go out as 4, 4 and 2. With an empty body and no trickling
      // the piece is 0, but then the loop does not run at all.
      std::size_t piece = reply.trickleBytes == 0 ? reply.body.size() : reply.trickleBytes;
      for (std::size_t at = 0; at < reply.body.size(); at += piece) {
        if (reply.trickleBytes != 0) co_await pause(reply.tricklePause);
        std::size_t size = std::min(piece, reply.body.size() - at);
        co_await asio::async_write(stream, asio::buffer(reply.body.data() + at, size), use);
        if (ec) co_return false;
      }
      if (!request.keep_alive()) co_return true;
    }
  }

  // The acceptor lives in this coroutine's frame, so listening goes on until the loop returns or
  // the io_context is destroyed.
  asio::awaitable<void> acceptLoop(tcp::acceptor acceptor) {
    for (;;) {
      error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      std::size_t connection = ++accepted;
      asio::co_spawn(acceptor.get_executor(), session(std::move(socket), connection), asio::detached);
    }
  }
};

HttpsServer::HttpsServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<HttpsServer>> HttpsServer::start(const CertificateFiles& certificates, Handler handler,
                                                        Options options) {
  auto state = std::make_unique<State>();
  state->handler = std::move(handler);
  state->options = options;
  error_code ec;
  if (!options.plain) {
    state->tls.use_certificate_chain_file(certificates.serverCertificate.string(), ec);
    if (!ec) state->tls.use_private_key_file(certificates.serverKey.string(), asio::ssl::context::pem, ec);
  }
  if (ec && !options.plain) return fail(kServerFailed);

  tcp::acceptor acceptor(*state->io);
  if (listenOnLoopback(acceptor, options.port)) return fail(kServerFailed);
  state->port = acceptor.local_endpoint().port();

  // Spawned before run() is called: with no work, run() would return at once and the thread would
  // end.
  asio::co_spawn(*state->io, state->acceptLoop(std::move(acceptor)), asio::detached);
  state->thread = std::thread([io = state->io.get()] { io->run(); });
  return std::unique_ptr<HttpsServer>(new HttpsServer(std::move(state)));
}

// The order matters: stop() makes run() return, and join() waits until no coroutine is executing,
// so that the frames can then be destroyed from this thread.
HttpsServer::~HttpsServer() {
  state_->io->stop();
  state_->thread.join();
  state_->io.reset();  // destroys the suspended sessions and their sockets while the rest of the state lives
}

std::uint16_t HttpsServer::port() const { return state_->port; }

std::string HttpsServer::origin() const {
  return (state_->options.plain ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(state_->port);
}

std::vector<SeenRequest> HttpsServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}

std::size_t HttpsServer::connections() const { return state_->accepted; }

}  // namespace korva::testsupport
