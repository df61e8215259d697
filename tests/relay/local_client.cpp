#include "relay/local_client.hpp"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <array>

namespace korva::relaytest {

template <class Start>
bool LocalClient::bounded(Duration limit, Start start) {
  bool finished = false;
  start([&finished] { finished = true; });
  // An io_context that ran out of work stays stopped, and run_for would return at once without
  // this.
  io_.restart();
  io_.run_for(limit);
  if (!finished) {
    boost::system::error_code ignored;
    socket_.cancel(ignored);
    io_.restart();
    // Lets the cancelled handler run now, while the callers' locals it writes to still exist.
    io_.run();
  }
  return finished;
}

bool LocalClient::open() {
  boost::system::error_code ec;
  socket_.open(tcp::v4(), ec);
  return !ec;
}

bool LocalClient::connect(std::uint16_t port) {
  boost::system::error_code ec;
  socket_.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
  if (!ec) socket_.set_option(tcp::no_delay(true), ec);
  return !ec;
}

bool LocalClient::write(std::string_view bytes, Duration limit) {
  boost::system::error_code result = asio::error::timed_out;
  bool finished = bounded(limit, [&](auto done) {
    asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                      [&result, done](const boost::system::error_code& ec, std::size_t) {
                        result = ec;
                        done();
                      });
  });
  // After a time-out the cancelled handler has left its error in result, which makes this false.
  return finished && !result;
}

std::string LocalClient::read(std::size_t count, Duration limit) {
  std::string out;
  // transfer_exactly also caps the read, so bytes beyond count stay in the socket for the next
  // call.
  bounded(limit, [&](auto done) {
    asio::async_read(socket_, asio::dynamic_buffer(out), asio::transfer_exactly(count),
                     [done](const boost::system::error_code&, std::size_t) { done(); });
  });
  return out;
}

bool LocalClient::closedWithin(Duration limit, std::string* before) {
  auto end = std::chrono::steady_clock::now() + limit;
  std::array<char, 65536> buffer;
  for (;;) {
    // The end is fixed once: if data comes after 10 of 30 seconds, the next read gets 20.
    auto left = end - std::chrono::steady_clock::now();
    if (left <= Duration::zero()) return false;
    boost::system::error_code result;
    std::size_t count = 0;
    bool finished = bounded(left, [&](auto done) {
      socket_.async_read_some(asio::buffer(buffer), [&, done](const boost::system::error_code& ec, std::size_t n) {
        result = ec;
        count = n;
        done();
      });
    });
    if (!finished) return false;
    if (result) return result == asio::error::eof || result == asio::error::connection_reset;
    if (before != nullptr) before->append(buffer.data(), count);
  }
}

bool LocalClient::greet() { return write(kHello) && read(kHelloAnswer.size()) == kHelloAnswer; }

void LocalClient::close() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

}  // namespace korva::relaytest
