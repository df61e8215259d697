#pragma once
// A the substitute process in a private home directory, with its configuration and control file, and a
// small HTTP client for its local API.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "consensus/valid_manifest.hpp"
#include "support/child_process.hpp"
#include "support/environment.hpp"
#include "support/temporary_directory.hpp"
#include "support/eventually.hpp"
#include "support/free_port.hpp"

namespace korva::peertest {

namespace fs = std::filesystem;

using testing_manifest::kGenesis;
inline const std::string kUser = "korva-vesk-local";
inline const std::string kPassword = "local-api-password-0123456789";
inline const std::string kBootstrapId = "12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR";

// A monetary fork at pin 20, as participant.yml carries it.
inline const std::string kParent = "0x" + std::string(62, '0') + "b1";
inline const std::string kBalance = "0x" + std::string(62, '0') + "c2";
inline const std::string kCollector = "0x" + std::string(38, '0') + "d3";
inline const std::string kFork = R"({"activationpin": 20, "balancehash": ")" + kBalance + R"(", "collector": ")" +
                                 kCollector + R"(", "enabled": true, "parenthash": ")" + kParent + R"("})";

struct HttpAnswer {
  int status = 0;  // 0: no answer
  std::string body;
  boost::json::value json() const;
};

using testsupport::eventually;
using testsupport::freePort;

class PeerProcess {
 public:
  // The configuration's monetary fork block, when given, as participant.yml writes it.
  explicit PeerProcess(std::optional<std::string> monetaryFork = std::nullopt);
  ~PeerProcess();

  const fs::path& home() const { return home_.path(); }
  std::uint16_t apiPort() const { return apiPort_; }
  fs::path outputFile() const { return home() / "output.log"; }
  // Written before start or while it runs; read by the substitute at every request.
  void control(const std::string& json) const;
  // Starts it with a bootstrap address on `bootstrapPort` (0: a port nobody answers on).
  void start(std::uint16_t bootstrapPort = 0, const std::string& password = kPassword);
  // Waits until /node-status answers (any status); false when it never does.
  bool awaitApi();
  testsupport::ChildProcess& process() { return *process_; }

  HttpAnswer get(const std::string& path, std::optional<std::string> password = kPassword) const;
  HttpAnswer post(const std::string& path, const std::string& body, std::optional<std::string> password = kPassword) const;
  // One JSON-RPC call with authentication; the whole answer object.
  boost::json::value rpc(const std::string& method, const boost::json::array& params) const;
  boost::json::value status() const { return get("/node-status").json(); }

 private:
  testsupport::TemporaryDirectory home_;
  testsupport::ScopedEnvironment environment_;
  std::uint16_t apiPort_ = 0;
  std::optional<testsupport::ChildProcess> process_;
};

// A bootstrap peer that greets only when told to, for the one connection the substitute keeps.
class Bootstrap {
 public:
  Bootstrap() : acceptor_(io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {}
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  // Accepts the next connection and returns the line it opens with.
  std::string accept() {
    socket_.emplace(io_);
    acceptor_.accept(*socket_);
    boost::asio::streambuf line;
    boost::asio::read_until(*socket_, line, '\n');
    return std::string(boost::asio::buffers_begin(line.data()), boost::asio::buffers_end(line.data()));
  }
  void say(const std::string& text) { boost::asio::write(*socket_, boost::asio::buffer(text)); }
  void hangUp() { socket_.reset(); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::optional<boost::asio::ip::tcp::socket> socket_;
};

}  // namespace korva::peertest
