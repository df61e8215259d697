#pragma once
// A stand-in for the relay bridge: a plain listener on 127.0.0.1 that the cancellation of its
// context closes at once, so a test can tell whether a start left a listener open.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <mutex>
#include <vector>

#include "participant/child.hpp"
#include "support/loopback_listener.hpp"

namespace korva::participanttest {

class LoopbackBridge {
 public:
  participant::BridgeStarter starter() {
    return [this](const Context& stop, std::shared_ptr<platform::LoopbackOwner>) -> Result<std::uint16_t> {
      auto acceptor = std::make_shared<boost::asio::ip::tcp::acceptor>(io_);
      if (auto ec = testsupport::listenOnLoopback(*acceptor, 0)) return fail(Error(ec.message(), Error::Kind::platform));
      const std::uint16_t port = acceptor->local_endpoint().port();
      std::lock_guard lock(mutex_);
      ports_.push_back(port);
      // Nothing else touches the acceptor, so closing it from the cancelling thread is safe.
      registrations_.push_back(stop.onCancel([acceptor] {
        boost::system::error_code ignored;
        acceptor->close(ignored);
      }));
      return port;
    };
  }

  std::vector<std::uint16_t> ports() const {
    std::lock_guard lock(mutex_);
    return ports_;
  }

  // Whether something still accepts connections at `port`.
  static bool listening(std::uint16_t port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
    return !ec;
  }

 private:
  boost::asio::io_context io_;
  mutable std::mutex mutex_;
  std::vector<std::uint16_t> ports_;
  std::vector<Context::Registration> registrations_;
};

}  // namespace korva::participanttest
