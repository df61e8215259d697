#pragma once
// A forward proxy stub on 127.0.0.1 that tunnels every CONNECT to one fixed loopback port, whatever
// host the request names. A test can then address a made-up, non-loopback host name through it:
// the client resolves only the proxy, and no traffic ever leaves the machine.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace korva::testsupport {

class ConnectProxy {
 public:
  static Result<std::unique_ptr<ConnectProxy>> start(std::uint16_t upstreamPort);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::uint16_t port() const;
  std::string url() const;              // "http://127.0.0.1:<port>"
  std::vector<std::string> targets() const;  // request lines' method and target, e.g. "CONNECT host:443"

  struct State;

 private:
  explicit ConnectProxy(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace korva::testsupport
