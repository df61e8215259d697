#pragma once
// The dashboard's HTTP server: loopback only, every request judged by Access, the page and its two
// static files, the event stream (Server-Sent Events) and the command endpoint. It runs on the one
// I/O context it is given; every member is used on that context's thread.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "dashboard/access.hpp"

namespace korva::dashboard {

// What a command asked of the dashboard came to: an HTTP status and a plain sentence.
struct CommandAnswer {
  int status = 204;
  std::string_view text;
};

struct ServerHooks {
  std::function<std::string()> snapshot;                        // the first event of every stream
  std::function<CommandAnswer(std::string_view command)> command;  // a command a page sent
};

inline constexpr std::string_view kCannotListen = "cannot listen on the loopback interface";
inline constexpr std::string_view kBadCommand = "the body must be {\"command\":\"start\"|\"stop\"|\"launch\"|\"quit\"}";
inline constexpr std::string_view kNeedsJson = "commands are sent as application/json";

class Server {
 public:
  // Listens on 127.0.0.1 at `port` (0: one the system picks).
  static Result<std::unique_ptr<Server>> listen(boost::asio::io_context& io, std::uint16_t port, std::string token,
                                                ServerHooks hooks);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const Access& access() const noexcept { return access_; }
  std::uint16_t port() const noexcept { return port_; }

  // Queues `event` for every open stream.
  void broadcast(const std::string& event);
  // Stops taking connections and ends every stream once its queued events are written.
  void close();

  struct Listener;
  struct Slot;
  using Slots = std::vector<std::shared_ptr<Slot>>;

 private:
  Server(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor acceptor, std::uint16_t port, std::string token,
         ServerHooks hooks);
  void accept();
  // Makes room for a new connection by closing the oldest one that has not shown the token yet.
  bool evictOneNotAdmitted();

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer acceptPause_;
  std::uint16_t port_;
  Access access_;
  ServerHooks hooks_;
  std::set<std::shared_ptr<Listener>> listeners_;
  std::shared_ptr<Slots> slots_ = std::make_shared<Slots>();  // open connections, oldest first
  bool closed_ = false;

  friend struct Connection;
};

}  // namespace korva::dashboard
