/*
 * Runs the participant program as a child process in a temporary home and talks to its local HTTP
 * API on 127.0.0.1. The constructor picks the API port and writes participant.yml; start hands
 * that file and the API credentials to the child, and get, post and rpc all pass through one
 * blocking exchange on a connection of its own. An exchange that fails has status 0, which
 * awaitApi polls on until the API answers.
 */
#include "peer_fixture.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fstream>
#include <thread>

#include "encoding/base58.hpp"

namespace korva::peertest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Encodes three bytes at a time as four Base64 characters, padding a short last group: "a:b"
// becomes "YTpi" and "a:" becomes "YTo=".
std::string basic(const std::string& user, const std::string& password) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string in = user + ":" + password;
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    unsigned chunk = static_cast<unsigned char>(in[i]) << 16;
    // Where char is signed, a byte of 0x80 or more would be negative without the cast, and its
    // sign bits would overwrite the byte before it.
    if (i + 1 < in.size()) chunk |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) chunk |= static_cast<unsigned char>(in[i + 2]);
    out += alphabet[(chunk >> 18) & 63];
    out += alphabet[(chunk >> 12) & 63];
    out += i + 1 < in.size() ? alphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < in.size() ? alphabet[chunk & 63] : '=';
  }
  return "Basic " + out;
}

HttpAnswer exchange(std::uint16_t port, http::verb method, const std::string& path, const std::string& body,
                    const std::optional<std::string>& password) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code ec;
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return {};
  http::request<http::string_body> request{method, path, 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/json");
  // Without a password the header is left out altogether, which is how the tests ask as a
  // stranger.
  if (password) request.set(http::field::authorization, basic(kUser, *password));
  request.body() = body;
  // Sets Content-Length from the body, so it has to come after the body is assigned.
  request.prepare_payload();
  http::write(stream, request, ec);
  if (ec) return {};
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A longer answer makes the read fail, and so counts as no answer.
  parser.body_limit(16 * 1024 * 1024);
  http::read(stream, buffer, parser, ec);
  if (ec) return {};
  return {static_cast<int>(parser.get().result_int()), parser.get().body()};
}

}  // namespace

// An empty or malformed body gives a JSON null instead of throwing.
boost::json::value HttpAnswer::json() const {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(body, ec);
  return ec ? boost::json::value() : value;
}

PeerProcess::PeerProcess(std::optional<std::string> monetaryFork) : apiPort_(freePort()) {
  fs::permissions(home(), fs::perms::owner_all, fs::perm_options::replace);
  std::string evm = "  \"evm\": {\n    \"chainid\": 3133707,\n    \"expectedgenesis\": \"" + kGenesis + "\",\n";
  // The optional line can end in a comma because pagedsync always follows it.
  if (monetaryFork) evm += "    \"monetaryfork\": " + *monetaryFork + ",\n";
  evm += "    \"pagedsync\": true\n  },\n";
  // The temporary stream closes at the end of this statement, so the file is complete before start
  // can use it.
  std::ofstream(home() / "participant.yml")
      << "{\n" << evm << "  \"peer\": {\n    \"apiport\": " << apiPort_ << ",\n    \"console\": 1\n  }\n}";
}

PeerProcess::~PeerProcess() {
  // A fixture that was never started has nothing to stop.
  if (process_) process_->stop(std::chrono::milliseconds(200));
}

void PeerProcess::control(const std::string& json) const {
  // Through a rename, so that the substitute never reads half of it.
  std::ofstream(home() / "control.tmp") << json;
  fs::rename(home() / "control.tmp", home() / "substitute-control.json");
}

void PeerProcess::start(std::uint16_t bootstrapPort, const std::string& password) {
  environment_.set("HOME", home().string());
  environment_.set("KORVA_REST_API_USERNAME", kUser);
  environment_.set("KORVA_REST_API_PASSWORD", password);
  // A port just found free has no listener, so dialling it fails.
  std::uint16_t port = bootstrapPort != 0 ? bootstrapPort : freePort();
  auto started = testsupport::ChildProcess::start(
      SUBSTITUTE_PARTICIPANT_BIN,
      {"-id", "korva-vesk-participant", "-f", (home() / "participant.yml").string(), "-bootstrap", "-bootstrap_nodes",
       "/ip4/127.0.0.1/tcp/" + std::to_string(port) + "/p2p/" + kBootstrapId, "-rendezvous", "korva-dev-rendezvous",
       "-protocol", "/korva-capped/3133707/1.0.0"},
      outputFile());
  // The assertion returns from start alone, leaving process_ as it was.
  ASSERT_TRUE(started) << started.error().text();
  process_.emplace(std::move(*started));
}

bool PeerProcess::awaitApi() {
  // Any status will do, even 401: it shows that the API is open.
  return eventually([&] { return get("/node-status").status != 0; });
}

HttpAnswer PeerProcess::get(const std::string& path, std::optional<std::string> password) const {
  return exchange(apiPort_, http::verb::get, path, "", password);
}

HttpAnswer PeerProcess::post(const std::string& path, const std::string& body, std::optional<std::string> password) const {
  return exchange(apiPort_, http::verb::post, path, body, password);
}

boost::json::value PeerProcess::rpc(const std::string& method, const boost::json::array& params) const {
  boost::json::object call{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
  return post("/eth/rpc", boost::json::serialize(call)).json();
}

}  // namespace korva::peertest
