#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <mutex>
#include <thread>

#include "participant/greeting_bridge.hpp"
#include "participant/loopback_bridge.hpp"
#include "support/loopback_listener.hpp"

namespace korva::participanttest {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// A listener on a free port of 127.0.0.1, or the system's error.
Result<std::shared_ptr<tcp::acceptor>> openListener(asio::io_context& io) {
  auto acceptor = std::make_shared<tcp::acceptor>(io);
  if (auto ec = testsupport::listenOnLoopback(*acceptor, 0)) return fail(Error(ec.message(), Error::Kind::platform));
  return acceptor;
}

}  // namespace

// ---- LoopbackBridge -------------------------------------------------------------------------------

struct LoopbackBridge::State {
  // Never run. Connections still succeed, because the kernel completes the handshake for a
  // listening socket without an accept call.
  asio::io_context io;
  mutable std::mutex mutex;
  std::vector<std::uint16_t> ports;
  // Declared last and so destroyed first, while `io`, which the captured acceptors belong to,
  // still exists.
  std::vector<Context::Registration> registrations;
};

LoopbackBridge::LoopbackBridge() : state_(std::make_unique<State>()) {}
LoopbackBridge::~LoopbackBridge() = default;

participant::BridgeStarter LoopbackBridge::starter() {
  return [&state = *state_](const Context& stop, std::shared_ptr<platform::LoopbackOwner>) -> Result<std::uint16_t> {
    auto listener = openListener(state.io);
    if (!listener) return fail(listener.error());
    std::shared_ptr<tcp::acceptor> acceptor = std::move(*listener);
    // The listener asked for port 0, so the number the system chose has to be read back from the
    // socket.
    const std::uint16_t port = acceptor->local_endpoint().port();
    std::lock_guard lock(state.mutex);
    state.ports.push_back(port);
    // Nothing else touches the acceptor, so closing it from the cancelling thread is safe.
    state.registrations.push_back(stop.onCancel([acceptor] {
      boost::system::error_code ignored;
      acceptor->close(ignored);
    }));
    return port;
  };
}

std::vector<std::uint16_t> LoopbackBridge::ports() const {
  std::lock_guard lock(state_->mutex);
  return state_->ports;
}

// Probes with a real blocking connect. Once a cancel has closed the acceptor the connect is
// refused and this returns false.
bool LoopbackBridge::listening(std::uint16_t port) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({asio::ip::address_v4::loopback(), port}, ec);
  return !ec;
}

// ---- GreetingBridge -------------------------------------------------------------------------------

struct GreetingBridge::State {
  explicit State(std::string bootstrapPeerId)
      : greeting("KORVA-BOOTSTRAP-HELLO " + bootstrapPeerId + "\n"), work(io.get_executor()),
        thread([this] { io.run(); }) {}
  // The order matters. The cancel actions refer to this state, so they go first. stop() makes
  // run() return despite the work guard; without it join() would wait forever. The thread must be
  // joined before the members it uses are destroyed.
  ~State() {
    registrations.clear();
    io.stop();
    thread.join();
  }

  asio::awaitable<void> serve(std::shared_ptr<tcp::acceptor> acceptor) {
    // Ends when accept reports an error, as it does once the acceptor is closed. Each client gets
    // its own coroutine, so a slow one does not hold up the next accept.
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      asio::co_spawn(io, greet(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> greet(tcp::socket socket) {
    boost::system::error_code ec;
    // Every operation using this token stores its outcome in the same `ec` instead of throwing, so
    // `ec` speaks for the latest one.
    auto use = asio::redirect_error(asio::use_awaitable, ec);
    asio::streambuf line;
    co_await asio::async_read_until(socket, line, '\n', use);
    if (ec) co_return;
    co_await asio::async_write(socket, asio::buffer(greeting), use);
    // Discards further input until the peer closes or an error occurs, which keeps the connection
    // open meanwhile. A failed write leaves `ec` set and skips the loop.
    char sink[256];
    while (!ec) co_await socket.async_read_some(asio::buffer(sink), use);
  }

  std::string greeting;
  asio::io_context io;
  // Keeps run() from returning while no listener has been spawned yet.
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::thread thread;
  std::vector<Context::Registration> registrations;
};

GreetingBridge::GreetingBridge(std::string bootstrapPeerId)
    : state_(std::make_unique<State>(std::move(bootstrapPeerId))) {}
GreetingBridge::~GreetingBridge() = default;

participant::BridgeStarter GreetingBridge::starter() {
  return [&state = *state_](const Context& stop, std::shared_ptr<platform::LoopbackOwner>) -> Result<std::uint16_t> {
    auto listener = openListener(state.io);
    if (!listener) return fail(listener.error());
    std::shared_ptr<tcp::acceptor> acceptor = std::move(*listener);
    const std::uint16_t port = acceptor->local_endpoint().port();
    asio::co_spawn(state.io, state.serve(acceptor), asio::detached);
    state.registrations.push_back(stop.onCancel([&state, acceptor] {
      // Closing is posted to the I/O thread because serve() has an accept pending on the acceptor
      // there, and one acceptor must not be used from two threads at once.
      asio::post(state.io, [acceptor] {
        boost::system::error_code ignored;
        acceptor->close(ignored);
      });
    }));
    return port;
  };
}

}  // namespace korva::participanttest
