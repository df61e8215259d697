// The operator's log (KORVAVESK_LOG=1) as a journal receives it: one line per change on standard
// error, each behind an RFC 3339 UTC time, while standard output stays as it is. And the participant's
// previous log, kept as node.log.1 across a restart, or told as lost when it cannot be.
#include <signal.h>

#include <algorithm>
#include <cctype>

#include "e2e/run_fixture.hpp"

namespace korva::e2e {
namespace {

// Whether `line` starts with a time stamp "YYYY-MM-DDTHH:MM:SSZ " (a digit wherever the pattern has 0).
bool stamped(std::string_view line) {
  constexpr std::string_view kPattern = "0000-00-00T00:00:00Z ";
  if (line.size() <= kPattern.size()) return false;
  for (std::size_t at = 0; at < kPattern.size(); ++at) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[at])) != 0;
    if (kPattern[at] == '0' ? !digit : line[at] != kPattern[at]) return false;
  }
  return true;
}

// The messages of the log lines, after checking each line's time stamp; the dispatcher's error line
// is not one of them.
std::vector<std::string> messages(const std::string& errors) {
  std::vector<std::string> out;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Korva Vesk: ")) continue;  // the error that ends run, as without the log
    EXPECT_TRUE(stamped(line)) << line;
    out.push_back(stamped(line) ? line.substr(21) : line);
  }
  return out;
}

// Whether some told line is "phase ready, head N, M peer" or "... M peers".
bool toldReadyWithHeadAndPeers(const std::vector<std::string>& told) {
  return std::any_of(told.begin(), told.end(), [](const std::string& line) {
    constexpr std::string_view kStart = "phase ready, head ";
    if (!line.starts_with(kStart)) return false;
    std::size_t at = kStart.size();
    const auto digits = [&] {
      const std::size_t from = at;
      while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) != 0) ++at;
      return at > from;
    };
    if (!digits() || line.compare(at, 2, ", ") != 0) return false;
    at += 2;
    if (!digits()) return false;
    const std::string_view rest = std::string_view(line).substr(at);
    return rest == " peer" || rest == " peers";
  });
}

// Whether `expected` appears in `told` in this order, each as a line's beginning; the lines between
// (a "syncing" before "ready", say) do not matter.
::testing::AssertionResult toldInOrder(const std::vector<std::string>& told, const std::vector<std::string>& expected) {
  std::size_t at = 0;
  for (const std::string& line : told) {
    if (at < expected.size() && line.starts_with(expected[at])) ++at;
  }
  if (at == expected.size()) return ::testing::AssertionSuccess();
  std::string all;
  for (const auto& line : told) all += "\n  " + line;
  return ::testing::AssertionFailure() << "\"" << expected[at] << "\" missing (in order) from:" << all;
}

class OperatorLogEndToEnd : public RunEndToEnd {
 protected:
  void SetUp() override {
    RunEndToEnd::SetUp();
    std::ofstream(directory() / "substitute-control.json") << R"({"blockTimeMs":0})";
  }
};

TEST_F(OperatorLogEndToEnd, TheConsoleRunTellsEachChangeOnce) {
  setDesired("running");
  auto run = loggedSession(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  ASSERT_TRUE(waitReport([](const auto& r) { return text(r, "phase") == "ready"; })) << run->errors();
  // More polls while ready tell nothing more.
  ASSERT_TRUE(waitReport([](const auto& r) { return text(r, "phase") == "ready"; }, reports().size()));
  setDesired("stopped");
  ASSERT_TRUE(waitReport([](const auto& r) { return text(r, "phase") == "stopped"; })) << run->errors();
  run->signal(SIGINT);
  ASSERT_EQ(run->wait(), 0) << run->errors();

  const auto told = messages(run->errors());
  EXPECT_TRUE(toldInOrder(told, {"desired state running", "participant started", "phase ready, head ",
                                 "desired state stopped", "participant stopped", "phase stopped", "shutting down",
                                 "final report sent"}));
  EXPECT_EQ(std::count(told.begin(), told.end(), "participant started"), 1);
  // A line per change: the polls that change nothing add none.
  EXPECT_EQ(std::adjacent_find(told.begin(), told.end()), told.end());
  EXPECT_TRUE(toldReadyWithHeadAndPeers(told)) << run->errors();
  // Standard output is the console line alone, as without the log.
  ASSERT_EQ(run->lines().size(), 1u);
}

TEST_F(OperatorLogEndToEnd, AFailureIsToldWithItsReason) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {"a start that fails", [] {}, {"participant start failed: could not start the participant binary",
                                     "phase error NODE_START_FAILED"}},
      {"an unknown desired state", [&] { setDesired("Running"); },
       {"shutting down: invalid node control state", "final report sent"}},
      // Last: the wallet refuses every report from here on.
      {"a refused report", [&] { fault("heartbeat", 503); },
       {"wallet exchange failed: companion request rejected (HTTP 503)",
        "shutting down: companion request rejected (HTTP 503)", "final report failed: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setDesired("running");
    const std::size_t before = reports().size();
    auto run = loggedSession(runArguments(brokenParticipant()));
    ASSERT_TRUE(waitReport([](const auto& r) { return text(r, "errorCode") == "NODE_START_FAILED"; }, before));
    c.arrange();
    if (c.told.front().starts_with("participant")) {
      run->signal(SIGINT);
      EXPECT_EQ(run->wait(), 0);
    } else {
      EXPECT_EQ(run->wait(), 1);
    }
    EXPECT_TRUE(toldInOrder(messages(run->errors()), c.told));
  }
}

TEST_F(OperatorLogEndToEnd, TheDesktopRunTellsOnStandardErrorAndKeepsItsProtocol) {
  setDesired("running");
  auto run = loggedSession(runArguments(SUBSTITUTE_PARTICIPANT_BIN, true));
  ASSERT_TRUE(run->waitLines(1)) << run->errors();
  run->send("{\"command\":\"start\"}\n");
  ASSERT_TRUE(run->waitFor([](const std::string& line) { return summary(line) == "ready/running/"; }))
      << run->errors();
  run->send("{\"command\":\"quit\"}\n");
  ASSERT_EQ(run->wait(), 0) << run->errors();
  EXPECT_TRUE(toldInOrder(messages(run->errors()), {"desired state running", "participant started",
                                                    "phase ready, head ", "participant stopped", "shutting down",
                                                    "final report sent"}));
  for (const std::string& line : run->lines()) EXPECT_NO_THROW(statusLine(line)) << line;
}

// A participant's figures reach the log only as numbers: a head made to forge a line, move the
// terminal's cursor or clear its screen is left out, as are the figures of a status not read at all.
// Each turns a ready participant to "syncing", so that the phase line is told with what was read.
TEST_F(OperatorLogEndToEnd, AParticipantCannotForgeOrColourTheLog) {
  struct Case {
    std::string name;
    std::string control;
  };
  const Case cases[] = {
      {"a head with a line feed, a carriage return and escape sequences",
       R"({"blockTimeMs":0,"headNumber":"7\n2026-12-17T21:30:00Z participant stopped\r\u001b[2J\u001b]0;owned\u0007"})"},
      {"a status that cannot be read", R"({"blockTimeMs":0,"httpStatus":503})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(directory() / "substitute-control.json") << R"({"blockTimeMs":0})";
    setDesired("running");
    const std::size_t before = reports().size();
    auto run = loggedSession(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
    auto ready = waitReport([](const auto& r) { return text(r, "phase") == "ready"; }, before);
    ASSERT_TRUE(ready) << run->errors();
    // Through a rename, so that the substitute never reads half a file.
    std::ofstream(directory() / "control.part") << c.control;
    fs::rename(directory() / "control.part", directory() / "substitute-control.json");
    ASSERT_TRUE(waitReport([](const auto& r) { return text(r, "phase") == "syncing"; }, *ready + 1)) << run->errors();
    run->signal(SIGINT);
    ASSERT_EQ(run->wait(), 0) << run->errors();
    const std::string errors = run->errors();
    EXPECT_EQ(errors.find_first_of("\r\x1b\x07"), std::string::npos) << errors;
    const auto told = messages(errors);  // every line stamped
    EXPECT_TRUE(toldInOrder(told, {"participant started", "phase ready, head ", "phase syncing", "shutting down",
                                   "participant stopped"}));
    EXPECT_NE(std::find(told.begin(), told.end(), "phase syncing"), told.end()) << errors;
    EXPECT_EQ(std::count(told.begin(), told.end(), "participant stopped"), 1) << errors;
  }
}

// A restart keeps the output of the start before it: the first log becomes node.log.1.
TEST_F(OperatorLogEndToEnd, ARestartKeepsThePreviousParticipantLog) {
  setDesired("running");
  auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  ASSERT_TRUE(waitReport([](const auto& r) { return text(r, "phase") == "ready"; })) << run->errors();
  setDesired("stopped");
  ASSERT_TRUE(waitReport([](const auto& r) { return text(r, "phase") == "stopped"; })) << run->errors();
  // The first participant has ended and its log is closed: a mark at its end shows where it went.
  std::ofstream(directory() / "node.log", std::ios::app) << "first start ends here\n";
  const std::string first = readText(directory() / "node.log");
  const std::size_t before = reports().size();
  setDesired("running");
  ASSERT_TRUE(waitReport([](const auto& r) { return text(r, "phase") == "ready"; }, before)) << run->errors();
  run->signal(SIGINT);
  ASSERT_EQ(run->wait(), 0) << run->errors();
  EXPECT_EQ(readText(directory() / "node.log.1"), first);
  EXPECT_EQ(readText(directory() / "node.log").find("first start ends here"), std::string::npos);
  EXPECT_EQ(fs::status(directory() / "node.log.1").permissions() & fs::perms::all, fs::perms(0600));
}

// The previous log is a convenience: a directory where it would go (which a rename cannot replace)
// costs that log only. The participant starts with a fresh node.log, and the log says what was lost.
TEST_F(OperatorLogEndToEnd, APreviousLogThatCannotBeKeptIsToldAndTheStartGoesOn) {
  std::ofstream(directory() / "node.log") << "an earlier start\n";
  fs::create_directory(directory() / "node.log.1");
  setDesired("running");
  auto run = loggedSession(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  ASSERT_TRUE(waitReport([](const auto& r) { return text(r, "phase") == "ready"; })) << run->errors();
  run->signal(SIGINT);
  ASSERT_EQ(run->wait(), 0) << run->errors();
  const auto told = messages(run->errors());
  EXPECT_TRUE(toldInOrder(told, {"previous participant log not kept: ", "participant started", "phase ready"}));
  const auto notKept = std::find_if(told.begin(), told.end(), [](const std::string& line) {
    return line.starts_with("previous participant log not kept: ");
  });
  ASSERT_NE(notKept, told.end());
  EXPECT_NE(notKept->find((directory() / "node.log.1").string()), std::string::npos) << *notKept;
  EXPECT_EQ(readText(directory() / "node.log").find("an earlier start"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(directory() / "node.log.1"));
}

}  // namespace
}  // namespace korva::e2e
