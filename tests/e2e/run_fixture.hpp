#pragma once
// `run` end to end: the reference wallet service on a free port of its own, a companion directory
// paired with it, and the quick companion build (a short poll interval, the wallet's origin given at
// run time) driven as a user or a desktop front end would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "e2e/admin.hpp"
#include "e2e/process.hpp"
#include "e2e/record.hpp"
#include "support/eventually.hpp"
#include "support/read_text.hpp"
#include "support/session.hpp"
#include "support/temporary_directory.hpp"
#include "support/wallet_service.hpp"

namespace korva::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testsupport::readText;
using testsupport::Session;

class RunEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    state = work.path() / "wallet";
    startWallet();
    if (HasFatalFailure()) return;
    fs::path invitation = work.path() / "invite.json";
    auto minted = wallet->invite(invitation);
    ASSERT_TRUE(minted) << minted.error().text();
    Outcome paired = companion({"pair", "--invite", invitation.string(), "--data-dir", "companion"});
    ASSERT_EQ(paired.exitStatus, 0) << paired.err;
  }

  // Starts the wallet service on a free port; a restart takes the port it had, so that the origin a
  // running companion was given still names it.
  void startWallet() {
    std::optional<std::uint16_t> port;
    if (wallet) port = wallet->port();
    wallet.reset();
    const fs::path log = work.path() / "wallet.log";
    auto started = testsupport::WalletService::start(
        {.program = KORVA_WALLET_DEV, .genesis = KORVAVESK_GENESIS_HASH, .state = state, .log = log}, port);
    ASSERT_TRUE(started) << started.error().text() << "\n" << readText(log);
    wallet.emplace(std::move(*started));
    adminPort = wallet->adminPort();
  }

  fs::path directory() const { return work.path() / "companion"; }

  // The wallet's origin (the quick build takes it at run time), its CA trusted, no proxy, and the
  // shorter limits the test asked for.
  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> out = wallet->companionEnvironment();
    if (!trustFile.empty()) out["SSL_CERT_FILE"] = trustFile.string();
    out.insert(testLimits.begin(), testLimits.end());
    return out;
  }

  Outcome companion(std::vector<std::string> arguments, std::string input = "") {
    return e2e::run({.executable = KORVAVESK_QUICK_BIN,
                     .arguments = std::move(arguments),
                     .input = std::move(input),
                     .extraEnvironment = environment(),
                     .workingDirectory = work.path().string(),
                     .timeLimit = 120s});
  }

  // `outputCapacity`: what its standard output pipe holds (0: the system's default).
  std::unique_ptr<Session> session(std::vector<std::string> arguments, std::size_t outputCapacity = 0) {
    return std::make_unique<Session>(testsupport::SessionSpec{.executable = KORVAVESK_QUICK_BIN,
                                                              .arguments = std::move(arguments),
                                                              .extraEnvironment = environment(),
                                                              .workingDirectory = work.path(),
                                                              .outputCapacity = outputCapacity});
  }

  // A session with the operator's log on (KORVAVESK_LOG=1): its lines come on standard error.
  std::unique_ptr<Session> loggedSession(std::vector<std::string> arguments) {
    auto logged = environment();
    logged["KORVAVESK_LOG"] = "1";
    return std::make_unique<Session>(testsupport::SessionSpec{.executable = KORVAVESK_QUICK_BIN,
                                                              .arguments = std::move(arguments),
                                                              .extraEnvironment = logged,
                                                              .workingDirectory = work.path()});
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
    const Record holds = Record::parse(answer.body);
    return holds.contains(endpoint) ? std::stoi(holds.at(endpoint).text("waiting")) : 0;
  }

  // Waits until more than `already` requests to the endpoint wait on its hold; false when none came.
  bool waitHeld(const std::string& endpoint, int already = 0) {
    return testsupport::eventually([&] { return held(endpoint) > already; });
  }

  // The reports the wallet received so far, each the companion's body as sent.
  std::vector<Record> reports() {
    auto answer = admin(adminPort, "GET", "/admin/reports");
    return answer.status == 200 ? reportsIn(answer.body) : std::vector<Record>{};
  }

  // The wallet's whole account of the reports (with its judgement of each), as JSON text.
  std::string reportEntries() { return admin(adminPort, "GET", "/admin/reports").body; }

  // Whether the wallet accepted the reward proof of a heartbeat.
  bool aProofWasAccepted() { return aProofIsAcceptedIn(reportEntries()); }

  // Waits until `match` holds for a report at index `from` or later; its index. The reports are read
  // afresh each time, so not too often.
  std::optional<std::size_t> waitReport(const std::function<bool(const Record&)>& match,
                                        std::size_t from = 0) {
    return testsupport::eventuallyValue(
        [&]() -> std::optional<std::size_t> {
          auto all = reports();
          for (std::size_t i = from; i < all.size(); ++i) {
            if (match(all[i])) return i;
          }
          return std::nullopt;
        },
        testsupport::kEventuallyLimit, 50ms);
  }

  static std::string text(const Record& report, const char* key) { return report.text(key); }

  // A regular file the system will not run: every start of it fails.
  std::string brokenParticipant() {
    fs::path path = work.path() / "not-a-program";
    std::ofstream(path) << "not a program\n";
    return path.string();
  }

  testsupport::TemporaryDirectory work;
  fs::path state;
  std::optional<testsupport::WalletService> wallet;
  std::uint16_t adminPort = 0;
  fs::path trustFile;  // the CA file the companion trusts; empty: the wallet's own ca.pem
  // KORVAVESK_TEST_*_LIMIT_MS for the quick build: waits on the wallet shorter than the product's.
  std::map<std::string, std::string> testLimits;
};

// The desktop front end's commands, each a line.
inline const std::string kStartCommand = "{\"command\":\"start\"}\n";
inline const std::string kStopCommand = "{\"command\":\"stop\"}\n";
inline const std::string kQuitCommand = "{\"command\":\"quit\"}\n";

// A status line, read back.
inline Record statusLine(const std::string& line) { return Record::parse(line); }

inline std::string summary(const std::string& line) {
  const Record status = statusLine(line);
  const std::string code = status.contains("errorCode") ? status.text("errorCode") : "";
  return status.text("phase") + "/" + status.text("desiredState") + "/" + code;
}

}  // namespace korva::e2e
