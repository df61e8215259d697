#pragma once
// Debian's nginx as a real TLS-terminating front server before the reference wallet service: TLS with
// a test CA of its own towards clients, HTTP/1.1 over TLS to the wallet behind it (whose certificate it
// checks), the relay's WebSocket upgrade passed through. Its configuration, pid file, logs and temporary
// files live in a directory of its own; it listens on a free loopback port as one foreground process,
// so it never meets a system instance, and it is stopped when the object goes away.
//
// Answers of the wallet's endpoints are run through a (never matching) substitution, which takes their
// length away: nginx sends them chunked, as fronts that rewrite or compress do.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "support/child_process.hpp"
#include "support/temporary_directory.hpp"

namespace korva::testsupport {

struct FrontServerSetup {
  std::uint16_t walletPort = 0;                    // the wallet's TLS port; it may start after the front
  std::filesystem::path walletCa;                  // the front checks the wallet's certificate (for localhost)
  std::chrono::seconds answerLimit{4};             // a wallet answer later than this: 504
  std::chrono::seconds relayIdleLimit{60};         // a relay connection quiet this long is closed
};

// One line of the front's access log.
struct FrontRequest {
  std::string connection;  // nginx's serial number of the client connection
  int requestsOnConnection = 0;
  std::string method;
  std::string path;
  int status = 0;
  std::string transferEncoding;  // "-" when none
};

class FrontServer {
 public:
  static Result<FrontServer> start(const FrontServerSetup& setup);

  std::uint16_t port() const noexcept { return port_; }
  std::string origin() const;  // https://127.0.0.1:<port>
  std::filesystem::path caFile() const;  // what a client of the front trusts
  std::vector<FrontRequest> requests() const;  // a request's line is written when its answer is done
  std::string errorLog() const;
  std::optional<int> stop() { return process_.stop(); }

 private:
  FrontServer(std::unique_ptr<TemporaryDirectory> directory, ChildProcess process, std::uint16_t port)
      : directory_(std::move(directory)), process_(std::move(process)), port_(port) {}

  std::unique_ptr<TemporaryDirectory> directory_;  // outlives the process, which writes into it
  ChildProcess process_;
  std::uint16_t port_;
};

}  // namespace korva::testsupport
