#pragma once
// An HTTP client: one transfer handle, kept between exchanges so that connections are reused, and an
// overall time limit that each exchange made with it must keep (connect, TLS, send, wait and the whole
// answer body). Used by one task at a time; moving it hands its connections over.
#include <chrono>
#include <memory>

#include "net/client_options.hpp"

namespace korva::net {

class Client {
 public:
  // Without options: the system's certificate store and no proxy.
  explicit Client(std::chrono::milliseconds timeLimit, ClientOptions options = {});
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  std::chrono::milliseconds timeLimit() const noexcept { return timeLimit_; }
  const ClientOptions& options() const noexcept { return options_; }

  // The transfer library's handles; defined where the transfer is made so that its header stays out
  // of every file that merely holds a client. Null after a move or when the library could not make them.
  struct Handles;
  Handles* handles() const noexcept { return handles_.get(); }

 private:
  std::chrono::milliseconds timeLimit_;
  ClientOptions options_;
  std::unique_ptr<Handles> handles_;
};

Client client(std::chrono::milliseconds timeLimit, ClientOptions options = {});

}  // namespace korva::net
