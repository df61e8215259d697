#pragma once
// What the tests of both supervision loops share: a wallet service double on 127.0.0.1 over real TLS
// whose control answers and failures the test steers, and a participant double whose state the test
// sets directly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "consensus/valid_manifest.hpp"
#include "json/encode.hpp"
#include "json/parse.hpp"
#include "pairing/pairing_record.hpp"
#include "supervision/fake_participant.hpp"
#include "support/certificates.hpp"
#include "support/temporary_directory.hpp"
#include "support/https_server.hpp"

namespace korva::looptest {

using namespace std::chrono_literals;
using testsupport::Reply;
using testsupport::SeenRequest;

// The wallet double: GET control answers `desired` (and `challenge` when set); POST control and
// POST heartbeat answer {} unless a fault is set. Every request is kept.
class WalletDouble {
 public:
  std::mutex mu;
  std::condition_variable changed;
  std::string desired = "stopped";
  std::string challenge;          // raw JSON of a rewardChallenge, or empty
  int controlFault = 0;           // status for GET control
  int updateFault = 0;            // status for POST control
  int heartbeatFault = 0;         // status for POST heartbeat
  bool stallControl = false;      // GET control never answers
  bool stallHeartbeat = false;    // POST heartbeat never answers
  std::vector<SeenRequest> seen;
  // When set, it may answer a request in place of the rules above.
  std::function<std::optional<Reply>(const SeenRequest&)> chaos;

  Reply answer(const SeenRequest& request) {
    std::lock_guard lock(mu);
    seen.push_back(request);
    changed.notify_all();
    if (chaos) {
      if (auto reply = chaos(request)) return *reply;
    }
    const bool control = request.target == "/api/wallet/nodes/control";
    const bool heartbeat = request.target == "/api/wallet/nodes/heartbeat";
    if (control && request.method == "GET") {
      if (stallControl) return Reply{.silent = true};
      if (controlFault != 0) return Reply::json(R"({"error":"injected"})", controlFault);
      std::string body = R"({"desiredState":")" + desired + "\"";
      if (!challenge.empty()) body += R"(,"rewardChallenge":)" + challenge;
      return Reply::json(body + "}");
    }
    if (control && request.method == "POST") {
      if (updateFault != 0) return Reply::json(R"({"error":"injected"})", updateFault);
      return Reply::json("{}");
    }
    if (heartbeat && request.method == "POST") {
      if (stallHeartbeat) return Reply{.silent = true};
      if (heartbeatFault != 0) return Reply::json(R"({"error":"injected"})", heartbeatFault);
      return Reply::json("{}");
    }
    return Reply{.status = 404};
  }

  // The bodies of the heartbeat posts so far, parsed.
  std::vector<json::Node> reports() {
    std::lock_guard lock(mu);
    std::vector<json::Node> out;
    for (const auto& request : seen) {
      if (request.target == "/api/wallet/nodes/heartbeat") out.push_back(*json::parse(request.body));
    }
    return out;
  }

  // "GET control", "POST control {...}", "POST heartbeat" in arrival order.
  std::vector<std::string> traffic() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const auto& request : seen) {
      std::string what = request.method + (request.target.ends_with("control") ? " control" : " heartbeat");
      if (request.method == "POST" && request.target.ends_with("control")) what += " " + request.body;
      out.push_back(what);
    }
    return out;
  }

  void set(auto change) {
    std::lock_guard lock(mu);
    change(*this);
  }
};

inline std::string jsonText(const json::Node& node) {
  json::Writer writer;
  json::encodeNode(writer, node);
  return writer.take();
}

inline const json::Node* find(const json::Node& object, std::string_view key) {
  for (const auto& [name, value] : object.members) {
    if (name == key) return &value;
  }
  return nullptr;
}

// The value of a report member, as JSON text: "null", "\"ready\"", "42".
inline std::string member(const json::Node& object, std::string_view key) {
  for (const auto& [name, value] : object.members) {
    if (name != key) continue;
    switch (value.kind) {
      case json::Node::Kind::null: return "null";
      case json::Node::Kind::string: return "\"" + value.text + "\"";
      case json::Node::Kind::boolean: return value.boolean ? "true" : "false";
      case json::Node::Kind::number: return value.text;
      default: return "{...}";
    }
  }
  return "absent";
}

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto files = testsupport::makeCertificates(tls.path());
    ASSERT_TRUE(files) << files.error().text();
    trusting = {.trust = {.caFile = files->caCertificate.string()}};
    auto started =
        testsupport::HttpsServer::start(*files, [this](const SeenRequest& request) { return wallet.answer(request); });
    ASSERT_TRUE(started) << started.error().text();
    server = std::move(*started);
    settings = Settings{server->origin(), kGenesis};
    pairing.NodeID = std::string(24, 'a');
    pairing.Token = std::string(43, 't');
    pairing.Manifest = testing_manifest::validManifest(settings);
    pairing.NodeLabel = "Desk node";
  }

  // Waits (generously) until `done` holds for the wallet double.
  template <class Predicate>
  bool eventually(Predicate done, std::chrono::seconds limit = 30s) {
    std::unique_lock lock(wallet.mu);
    return wallet.changed.wait_for(lock, limit, [&] { return done(wallet); });
  }

  testsupport::TemporaryDirectory tls;
  net::ClientOptions trusting;  // the test CA and no proxy, as the command front would make them
  WalletDouble wallet;
  std::unique_ptr<testsupport::HttpsServer> server;
  Settings settings;
  pairing::Pairing pairing;
};

}  // namespace korva::looptest
