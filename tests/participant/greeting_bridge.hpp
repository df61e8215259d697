#pragma once
// A stand-in for the relay bridge that also plays the bootstrap peer: it answers the substitute's greeting
// with the manifest's bootstrap peer id, so the substitute counts a peer only once bytes have crossed the
// listener startChild handed it. The cancellation of a start's context closes that start's listener
// and its connections.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "participant/child.hpp"
#include "support/loopback_listener.hpp"

namespace korva::participanttest {

class GreetingBridge {
 public:
  explicit GreetingBridge(std::string bootstrapPeerId)
      : greeting_("KORVA-BOOTSTRAP-HELLO " + bootstrapPeerId + "\n"), work_(io_.get_executor()),
        thread_([this] { io_.run(); }) {}
  ~GreetingBridge() {
    registrations_.clear();
    io_.stop();
    thread_.join();
  }
  GreetingBridge(const GreetingBridge&) = delete;
  GreetingBridge& operator=(const GreetingBridge&) = delete;

  // Used from one thread (the test's), like startChild.
  participant::BridgeStarter starter() {
    return [this](const Context& stop, std::shared_ptr<platform::LoopbackOwner>) -> Result<std::uint16_t> {
      namespace asio = boost::asio;
      auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(io_);
      if (auto ec = testsupport::listenOnLoopback(*acceptor, 0)) return fail(Error(ec.message(), Error::Kind::platform));
      const std::uint16_t port = acceptor->local_endpoint().port();
      asio::co_spawn(io_, serve(acceptor), asio::detached);
      registrations_.push_back(stop.onCancel([this, acceptor] {
        asio::post(io_, [acceptor] {
          boost::system::error_code ignored;
          acceptor->close(ignored);
        });
      }));
      return port;
    };
  }

 private:
  using Socket = boost::asio::ip::tcp::socket;

  boost::asio::awaitable<void> serve(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor) {
    namespace asio = boost::asio;
    for (;;) {
      boost::system::error_code ec;
      Socket socket = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      asio::co_spawn(io_, greet(std::move(socket)), asio::detached);
    }
  }

  boost::asio::awaitable<void> greet(Socket socket) {
    namespace asio = boost::asio;
    boost::system::error_code ec;
    auto use = asio::redirect_error(asio::use_awaitable, ec);
    asio::streambuf line;
    co_await asio::async_read_until(socket, line, '\n', use);
    if (ec) co_return;
    co_await asio::async_write(socket, asio::buffer(greeting_), use);
    char sink[256];
    while (!ec) co_await socket.async_read_some(asio::buffer(sink), use);
  }

  std::string greeting_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
  std::vector<Context::Registration> registrations_;
};

}  // namespace korva::participanttest
