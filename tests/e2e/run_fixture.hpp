#pragma once
// `run` end to end: the reference wallet service on the local build's origin, a companion directory
// paired with it, and the quick companion build (a short poll interval) driven as a user or a
// desktop front end would.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/admin.hpp"
#include "e2e/local_wallet.hpp"
#include "e2e/process.hpp"
#include "e2e/session.hpp"
#include "support/child_process.hpp"
#include "support/environment.hpp"

namespace korva::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

class RunEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    state = work.path() / "wallet";
    startWallet();
    if (HasFatalFailure()) return;
    fs::path invitation = work.path() / "invite.json";
    auto minted = testsupport::runProgram(
        KORVA_WALLET_DEV, {"invite", "--state-dir", state.string(), "--out", invitation.string()}, 30s);
    ASSERT_TRUE(minted && *minted == 0);
    Outcome paired = companion({"pair", "--invite", invitation.string(), "--data-dir", "companion"});
    ASSERT_EQ(paired.exitStatus, 0) << paired.err;
  }

  void startWallet() {
    startLocalWallet(wallet, state, work.path() / "wallet.log");
    if (HasFatalFailure()) return;
    auto ready = boost::json::parse(readText(state / "ready.json")).as_object();
    adminPort = static_cast<std::uint16_t>(ready.at("adminPort").to_number<int>());
  }

  fs::path directory() const { return work.path() / "companion"; }

  std::map<std::string, std::string> environment() const {
    const fs::path trust = trustFile.empty() ? state / "ca.pem" : trustFile;
    return {{"SSL_CERT_FILE", trust.string()}, {"HTTPS_PROXY", ""}, {"https_proxy", ""}};
  }

  Outcome companion(std::vector<std::string> arguments, std::string input = "") {
    return e2e::run({.executable = KORVAVESK_QUICK_BIN,
                     .arguments = std::move(arguments),
                     .input = std::move(input),
                     .extraEnvironment = environment(),
                     .workingDirectory = work.path().string(),
                     .timeLimit = 120s});
  }

  std::unique_ptr<Session> session(std::vector<std::string> arguments) {
    return std::make_unique<Session>(KORVAVESK_QUICK_BIN, arguments, environment(), work.path().string());
  }

  // The run arguments for this directory with a participant executable.
  std::vector<std::string> runArguments(const std::string& participant, bool desktop = false) {
    std::vector<std::string> arguments{"run", "--data-dir", directory().string(), "--node-binary", participant};
    if (desktop) arguments.push_back("--desktop");
    return arguments;
  }

  void setDesired(const std::string& desired) {
    auto answer = admin(adminPort, "PUT", "/admin/nodes/latest/desired-state",
                        R"({"desiredState":")" + desired + "\"}");
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

  void fault(const std::string& endpoint, int status) {
    auto answer = admin(adminPort, "PUT", "/admin/faults", "{\"" + endpoint + "\":" + std::to_string(status) + "}");
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

  // Holds back the wallet's answers to one endpoint ("control-read", "control-update", "heartbeat"...)
  // until released, or for at most ten minutes.
  void hold(const std::string& endpoint) {
    auto answer = admin(adminPort, "PUT", "/admin/holds", "{\"" + endpoint + "\":600000}");
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

  void releaseHolds() {
    auto answer = admin(adminPort, "DELETE", "/admin/holds");
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

  // Requests to the endpoint that wait on its hold now. A request the companion gave up on still counts
  // until the hold ends: the wallet cannot tell while it holds the answer.
  int held(const std::string& endpoint) {
    auto answer = admin(adminPort, "GET", "/admin/holds");
    if (answer.status != 200) return 0;
    const boost::json::value holds = boost::json::parse(answer.body);
    const auto* entry = holds.as_object().if_contains(endpoint);
    return entry == nullptr ? 0 : entry->as_object().at("waiting").to_number<int>();
  }

  // Waits until more than `already` requests to the endpoint wait on its hold; false when none came.
  bool waitHeld(const std::string& endpoint, int already = 0, std::chrono::seconds limit = 60s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (held(endpoint) > already) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The reports the wallet received so far, each the companion's body as sent.
  std::vector<boost::json::object> reports() {
    auto answer = admin(adminPort, "GET", "/admin/reports");
    std::vector<boost::json::object> out;
    if (answer.status != 200) return out;
    const boost::json::value all = boost::json::parse(answer.body);
    for (const auto& entry : all.as_array()) {
      out.push_back(entry.as_object().at("report").as_object());
    }
    return out;
  }

  boost::json::array reportEntries() {
    auto answer = admin(adminPort, "GET", "/admin/reports");
    return answer.status == 200 ? boost::json::parse(answer.body).as_array() : boost::json::array{};
  }

  // Polls the wallet's reports until `match` holds for one at index `from` or later; its index.
  std::optional<std::size_t> waitReport(const std::function<bool(const boost::json::object&)>& match,
                                        std::size_t from = 0, std::chrono::seconds limit = 60s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto all = reports();
      for (std::size_t i = from; i < all.size(); ++i) {
        if (match(all[i])) return i;
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  static std::string text(const boost::json::object& report, const char* key) {
    const auto* value = report.if_contains(key);
    if (value == nullptr) return "absent";
    if (value->is_null()) return "null";
    if (value->is_string()) return std::string(value->as_string());
    return boost::json::serialize(*value);
  }

  // A regular file the system will not run: every start of it fails.
  std::string brokenParticipant() {
    fs::path path = work.path() / "not-a-program";
    std::ofstream(path) << "not a program\n";
    return path.string();
  }

  testsupport::TemporaryDirectory work;
  fs::path state;
  std::optional<testsupport::ChildProcess> wallet;
  std::uint16_t adminPort = 0;
  fs::path trustFile;  // the CA file the companion trusts; empty: the wallet's own ca.pem
};

// A status line, read back.
inline boost::json::object statusLine(const std::string& line) { return boost::json::parse(line).as_object(); }

inline std::string summary(const std::string& line) {
  auto status = statusLine(line);
  std::string code = status.contains("errorCode") ? std::string(status.at("errorCode").as_string()) : "";
  return std::string(status.at("phase").as_string()) + "/" + std::string(status.at("desiredState").as_string()) +
         "/" + code;
}

}  // namespace korva::e2e
