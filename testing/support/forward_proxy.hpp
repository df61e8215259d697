#pragma once
// Debian's squid as a real forward proxy for the end-to-end tests. Its configuration is generated into
// a directory of its own, which also holds its pid file and logs; it listens on free loopback ports and
// runs in the foreground (-N), so it never meets a system instance, and it is stopped when the object
// goes away. Two ports: one tunnels every CONNECT, the other refuses every request (403). The host
// names it is given resolve to 127.0.0.1 through squid's own hosts file alone, so a client reaches
// them through its tunnel or not at all.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "support/child_process.hpp"
#include "support/temporary_directory.hpp"

namespace korva::testsupport {

class ForwardProxy {
 public:
  static Result<ForwardProxy> start(const std::vector<std::string>& hostNames);

  std::string url() const;          // http://127.0.0.1:<port>: tunnels
  std::string refusingUrl() const;  // http://127.0.0.1:<port>: 403 to everything
  // The lines of its access log that contain `part`; connects() those of CONNECT requests to
  // `authority` (host:port). Squid writes a tunnel's line when the tunnel closes.
  std::vector<std::string> accessLines(std::string_view part) const;
  std::vector<std::string> connects(std::string_view authority) const {
    return accessLines(" CONNECT " + std::string(authority) + " ");
  }
  // Sends a request of its own to the refusing port and waits until the access log shows it: the lines
  // of everything the proxy finished before are written by then. False when it never appeared.
  bool logCaughtUp() const;
  std::string logs() const;  // cache.log and access.log, for a failure message
  std::optional<int> stop() { return process_.stop(); }

 private:
  ForwardProxy(std::unique_ptr<TemporaryDirectory> directory, ChildProcess process, std::uint16_t port,
               std::uint16_t refusingPort)
      : directory_(std::move(directory)), process_(std::move(process)), port_(port), refusingPort_(refusingPort) {}

  std::unique_ptr<TemporaryDirectory> directory_;  // outlives the process, which writes into it
  ChildProcess process_;
  std::uint16_t port_;
  std::uint16_t refusingPort_;
};

}  // namespace korva::testsupport
