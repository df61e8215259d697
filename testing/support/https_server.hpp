#pragma once
// A scriptable HTTPS (or plain HTTP) server on 127.0.0.1 for tests: the test's handler decides each answer (status,
// headers, body, delays, a body that trickles, or no answer at all), and every request it saw is kept
// so that the test can look at what really went over the wire.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "support/certificates.hpp"

namespace korva::testsupport {

struct Header {
  std::string name;
  std::string value;
};

struct SeenRequest {
  std::string method;
  std::string target;
  std::vector<Header> headers;  // in the order received
  std::string body;
  std::size_t connection = 0;  // 1 for the first accepted connection, and so on

  // The first header of that name (compared without letter case), or none.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t count(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::vector<Header> headers;  // Content-Length is added from the body
  std::string body;
  std::chrono::milliseconds delay{0};       // before the status line is sent
  std::size_t trickleBytes = 0;             // when set, the body goes out this many bytes at a time...
  std::chrono::milliseconds tricklePause{0};  // ...with this pause before each piece
  bool silent = false;                      // read the request and never answer it

  static Reply json(std::string body, int status = 200) {
    return Reply{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
  }
};

using Handler = std::function<Reply(const SeenRequest&)>;

class HttpsServer {
 public:
  struct Options {
    std::uint16_t port = 0;  // 0: any free port
    bool handshake = true;   // false: accept connections and never say anything, not even TLS
    bool plain = false;      // true: plain HTTP, no TLS (the certificates are not used)
  };

  static Result<std::unique_ptr<HttpsServer>> start(const CertificateFiles& certificates, Handler handler,
                                                    Options options);
  static Result<std::unique_ptr<HttpsServer>> start(const CertificateFiles& certificates, Handler handler) {
    return start(certificates, std::move(handler), Options{});
  }
  // Plain HTTP, as a loopback service without TLS speaks it.
  static Result<std::unique_ptr<HttpsServer>> startPlain(Handler handler) {
    return start(CertificateFiles{}, std::move(handler), Options{.plain = true});
  }
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::uint16_t port() const;
  std::string origin() const;  // "https://127.0.0.1:<port>" (plain: "http://")
  std::vector<SeenRequest> requests() const;
  std::size_t connections() const;

  struct State;

 private:
  explicit HttpsServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace korva::testsupport
