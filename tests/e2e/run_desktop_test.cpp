#include <signal.h>

#include "e2e/run_fixture.hpp"

namespace korva::e2e {
namespace {


class DesktopEndToEnd : public RunEndToEnd {
 protected:
  std::unique_ptr<Session> desktop(const std::string& participant) {
    return session(runArguments(participant, true));
  }
  static std::vector<std::string> summaries(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(summary(line));
    return out;
  }
};

TEST_F(DesktopEndToEnd, FirstLineAtOnceIdleKeepAliveAndClosingInputEndsCleanly) {
  auto run = desktop(brokenParticipant());
  ASSERT_TRUE(run->waitLines(3)) << run->errors();  // the first line, then one per poll interval
  auto lines = run->lines();
  const std::string expected =
      R"({"type":"status","paired":true,"nodeLabel":"My Korva node","phase":"stopped","desiredState":"stopped",)"
      R"("chainId":3133707,"genesisHash":")" KORVAVESK_GENESIS_HASH
      R"(","headNumber":null,"headHash":null,"peerCount":0,"uptimeSeconds":0,"processMemoryBytes":null})";
  for (const auto& line : lines) EXPECT_EQ(line, expected);
  EXPECT_TRUE(reports().empty());  // no wallet request before a command
  run->closeInput();
  EXPECT_EQ(run->wait(), 0) << run->errors();
  EXPECT_EQ(run->lines().back(), expected);
  EXPECT_EQ(run->errors(), "");
  // The wallet heard "stopped" and got a final report.
  auto all = reports();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(text(all[0], "phase"), "stopped");
  EXPECT_EQ(text(all[0], "genesisHash"), KORVAVESK_GENESIS_HASH);
}

TEST_F(DesktopEndToEnd, CommandLineRules) {
  struct Case {
    std::string name;
    std::string line;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"capitalised key", "{\"Command\":\"stop\"}\n", true},
      {"spaces and a carriage return", "{\"command\":\"stop\"}   \r\n", true},
      {"4095 bytes", "{\"command\":\"stop\"}" + std::string(4095 - 18, ' ') + "\n", true},
      {"extra key", "{\"command\":\"stop\",\"force\":true}\n", false},
      {"two values", "{\"command\":\"stop\"}{\"command\":\"stop\"}\n", false},
      {"upper-case command", "{\"command\":\"STOP\"}\n", false},
      {"not a string", "{\"command\":1}\n", false},
  };
  auto run = desktop(brokenParticipant());
  ASSERT_TRUE(run->waitLines(1));
  // A stop tells the wallet and reports before its second line. Idle lines come meanwhile, so the
  // report, not a count of lines, shows that the stop has been dealt with and the next line may come
  // (a line that came while the stop's requests were out would cut them short).
  auto stopDealtWith = [&](std::size_t reportsBefore) {
    return waitReport([](const auto& r) { return text(r, "phase") == "stopped"; }, reportsBefore).has_value();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = run->lines().size();
    const std::size_t reportsBefore = reports().size();
    run->send(c.line);
    // A valid "stop" writes two lines, and every line stays clean; an invalid line writes one with
    // INVALID_COMMAND.
    if (c.valid) {
      ASSERT_TRUE(stopDealtWith(reportsBefore));
      ASSERT_TRUE(run->waitLines(before + 2));
      const auto lines = run->lines();
      for (std::size_t i = before; i < lines.size(); ++i) EXPECT_EQ(summary(lines[i]), "stopped/stopped/") << i;
    } else {
      EXPECT_TRUE(run->waitFor(
          [](const std::string& line) { return summary(line) == "stopped/stopped/INVALID_COMMAND"; }, before));
    }
    // Back to a clean line for the next case.
    const std::size_t reportsThen = reports().size();
    run->send(kStopCommand);
    ASSERT_TRUE(stopDealtWith(reportsThen));
  }
  // A line of 4096 bytes ends the reading of commands as if the input had been closed.
  run->send("{\"command\":\"stop\"}" + std::string(4096 - 18, ' ') + "\n");
  EXPECT_EQ(run->wait(), 0) << run->errors();
  EXPECT_EQ(summary(run->lines().back()), "stopped/stopped/");
}

TEST_F(DesktopEndToEnd, ALabelIsWrittenWithItsMarkupEscaped) {
  fs::path invitation = work.path() / "invite-2.json";
  ASSERT_TRUE(wallet->invite(invitation));
  ASSERT_EQ(companion({"pair", "--invite", invitation.string(), "--data-dir", "labelled", "--label", "A<b>&c"}).exitStatus,
            0);
  Outcome outcome = companion({"run", "--data-dir", (work.path() / "labelled").string(), "--node-binary",
                               brokenParticipant(), "--desktop"},
                              kQuitCommand);
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_NE(outcome.out.find(R"("nodeLabel":"A\u003cb\u003e\u0026c")"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find('<'), std::string::npos);
}

TEST_F(DesktopEndToEnd, AStartFailureIsHeldAndAnInvalidLineKeepsItsCode) {
  setDesired("running");
  auto run = desktop(brokenParticipant());
  run->send(kStartCommand);
  auto failed = run->waitFor([](const std::string& line) { return summary(line) == "error/running/NODE_START_FAILED"; });
  ASSERT_TRUE(failed) << run->errors();
  // The start's first line, after any idle line that came before it.
  auto started = run->waitFor([](const std::string& line) { return summary(line) != "stopped/stopped/"; });
  ASSERT_TRUE(started);
  EXPECT_EQ(summary(run->lines().at(*started)), "connecting/running/");
  run->send("nonsense\n");
  auto invalid =
      run->waitFor([](const std::string& line) { return summary(line) == "error/running/INVALID_COMMAND"; }, *failed);
  ASSERT_TRUE(invalid);
  // Held: the next polls keep the code and start nothing.
  ASSERT_TRUE(run->waitLines(*invalid + 3));
  EXPECT_EQ(summary(run->lines().at(*invalid + 2)), "error/running/INVALID_COMMAND");
  EXPECT_TRUE(waitReport([](const auto& r) { return text(r, "errorCode") == "INVALID_COMMAND"; }));
  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0) << run->errors();
  EXPECT_EQ(summary(run->lines().back()), "stopped/stopped/");
}

TEST_F(DesktopEndToEnd, WalletTroubleBecomesControlUnavailableAndTheLoopStays) {
  setDesired("running");
  auto run = desktop(brokenParticipant());
  run->send(kStartCommand);
  ASSERT_TRUE(run->waitFor([](const std::string& line) { return summary(line) == "error/running/NODE_START_FAILED"; }))
      << run->errors();
  // A desired state in other letter case is no desired state.
  setDesired("Running");
  auto refused = run->waitFor([](const std::string& line) { return summary(line) == "error/stopped/CONTROL_UNAVAILABLE"; });
  ASSERT_TRUE(refused) << run->errors();
  const std::size_t reportsThen = reports().size();
  ASSERT_TRUE(run->waitLines(*refused + 3));  // idle lines go on, and nothing more goes to the wallet
  EXPECT_EQ(summary(run->lines().back()), "error/stopped/CONTROL_UNAVAILABLE");
  EXPECT_EQ(reports().size(), reportsThen);

  wallet->stop();  // now the wallet is unreachable
  const std::size_t before = run->lines().size();
  run->send(kStartCommand);
  auto connecting = run->waitFor([](const std::string& line) { return summary(line) == "connecting/running/"; }, before);
  ASSERT_TRUE(connecting);
  auto unreachable = run->waitFor(
      [](const std::string& line) { return summary(line) == "error/stopped/CONTROL_UNAVAILABLE"; }, *connecting);
  EXPECT_TRUE(unreachable);
  run->closeInput();
  EXPECT_EQ(run->wait(), 0) << run->errors();
}

TEST_F(DesktopEndToEnd, AStopDuringAHeldControlReadCutsItWithoutAnErrorLine) {
  hold("control-read");
  auto run = desktop(brokenParticipant());
  run->send(kStartCommand);
  auto connecting = run->waitFor([](const std::string& line) { return summary(line) == "connecting/running/"; });
  ASSERT_TRUE(connecting) << run->errors();
  ASSERT_TRUE(waitHeld("control-read"));
  // The hold outlasts every time limit of the companion: only the stop can end the read this soon.
  const std::size_t before = run->lines().size();
  EXPECT_EQ(before, *connecting + 1);  // nothing written while the read waits
  run->send(kStopCommand);
  ASSERT_TRUE(run->waitLines(before + 2)) << run->errors();
  EXPECT_EQ(summary(run->lines()[before]), "stopped/stopped/");
  EXPECT_EQ(summary(run->lines()[before + 1]), "stopped/stopped/");
  // The stop's own update and report went through while the read is still held.
  EXPECT_TRUE(waitReport([](const auto& r) { return text(r, "phase") == "stopped"; }));
  EXPECT_EQ(Record::parse(admin(adminPort, "GET", "/admin/nodes/latest").body).json("desiredState"), "\"stopped\"");
  run->closeInput();
  EXPECT_EQ(run->wait(), 0) << run->errors();
  for (const auto& line : run->lines()) EXPECT_EQ(line.find("CONTROL_UNAVAILABLE"), std::string::npos) << line;
}

TEST_F(DesktopEndToEnd, AStopDuringAHeldReportFailsTheReportFirst) {
  hold("heartbeat");
  auto run = desktop(brokenParticipant());
  run->send(kStartCommand);
  auto failed = run->waitFor([](const std::string& line) { return summary(line) == "error/running/NODE_START_FAILED"; });
  ASSERT_TRUE(failed) << run->errors();
  ASSERT_TRUE(waitHeld("heartbeat"));
  const std::size_t before = run->lines().size();
  run->send(kStopCommand);
  ASSERT_TRUE(run->waitLines(before + 1)) << run->errors();
  EXPECT_EQ(summary(run->lines()[before]), "error/stopped/TELEMETRY_UNAVAILABLE");
  releaseHolds();  // the stop's own report goes through
  ASSERT_TRUE(run->waitLines(before + 3)) << run->errors();
  EXPECT_EQ(summary(run->lines()[before + 1]), "stopped/stopped/");
  EXPECT_EQ(summary(run->lines()[before + 2]), "stopped/stopped/");
  EXPECT_TRUE(waitReport([](const auto& r) { return text(r, "phase") == "stopped"; }));
  run->closeInput();
  EXPECT_EQ(run->wait(), 0) << run->errors();
}

TEST_F(DesktopEndToEnd, AClosedStandardOutputEndsRunWithTheWriteError) {
  auto run = desktop(brokenParticipant());
  ASSERT_TRUE(run->waitLines(1));
  run->closeOutput();
  run->send(kStopCommand);  // its lines cannot be written
  EXPECT_EQ(run->wait(), 1);
  EXPECT_EQ(run->errors(), "Korva Vesk: write /dev/stdout: broken pipe\n");
}

}  // namespace
}  // namespace korva::e2e
