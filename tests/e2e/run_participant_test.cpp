// run with the substitute participant, bridged through the reference wallet's relay.
#include <signal.h>

#include "e2e/run_fixture.hpp"

namespace korva::e2e {
namespace {

// Each call to control replaces the whole file, so a knob left out of the new text is gone rather
// than kept. The temporary stream closes at the end of the statement, so the text is written out
// before the test goes on.
class ParticipantEndToEnd : public RunEndToEnd {
 protected:
  // The substitute reads its knobs from its home, the companion directory, at every tick and request.
  void control(const std::string& json) { std::ofstream(directory() / "substitute-control.json") << json; }
};

TEST_F(ParticipantEndToEnd, ConsoleReadyThroughTheRelayAndAHeartbeatAccepted) {
  control(R"({"blockTimeMs":0,"delayMs":3000})");  // the local API answers too late for the first poll
  setDesired("running");
  auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  // This predicate takes any report, so the test gets one sent while the delay is still in force.
  // It must come before the knobs change below, or the null fields could already be filled in.
  auto first = waitReport([](const auto&) { return true; });
  ASSERT_TRUE(first) << run->errors();
  auto early = reports()[*first];
  EXPECT_EQ(text(early, "phase"), "syncing");
  EXPECT_EQ(text(early, "headNumber"), "null");
  EXPECT_EQ(text(early, "genesisHash"), "null");
  EXPECT_EQ(text(early, "processMemoryBytes"), "null");

  // Leaving out delayMs lifts the delay, since the file is replaced whole.
  control(R"({"blockTimeMs":0})");
  auto ready = waitReport([](const auto& r) { return text(r, "phase") == "ready"; });
  ASSERT_TRUE(ready) << run->errors() << readText(directory() / "node.log");
  auto shown = reports()[*ready];
  EXPECT_EQ(text(shown, "headNumber"), "32");
  EXPECT_EQ(text(shown, "peerCount"), "1");  // the bootstrap peer, reached through bridge and relay
  EXPECT_EQ(text(shown, "genesisHash"), KORVAVESK_GENESIS_HASH);

  auto challenge = admin(adminPort, "POST", "/admin/nodes/latest/reward-challenge", "{}");
  ASSERT_EQ(challenge.status, 200) << challenge.body;
  // Status 200 answers only the request for a challenge. The signed proof arrives later, so its
  // acceptance is polled for.
  EXPECT_TRUE(testsupport::eventually([&] { return aProofWasAccepted(); })) << reportEntries();
  // At least one heartbeat: the answer is a non-empty array.
  EXPECT_TRUE(admin(adminPort, "GET", "/admin/heartbeats").body.starts_with("[{"));

  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0) << run->errors();
  // Read after wait has returned, so that the last report is the one sent on the way out.
  auto last = reports().back();
  EXPECT_EQ(text(last, "phase"), "stopped");
  EXPECT_EQ(text(last, "genesisHash"), KORVAVESK_GENESIS_HASH);
}

TEST_F(ParticipantEndToEnd, ConsoleHistoryLimitReportsTheDefaultStatus) {
  // In a raw string the \n stays two characters. JSON decoding turns it into the line break that
  // ends the printed line.
  control(R"({"blockTimeMs":0,"print":["PARTICIPANT_HISTORY_LIMIT\n"]})");
  setDesired("running");
  auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  auto limit = waitReport([](const auto& r) { return text(r, "errorCode") == "PARTICIPANT_HISTORY_LIMIT"; });
  ASSERT_TRUE(limit) << run->errors();
  auto report = reports()[*limit];
  EXPECT_EQ(text(report, "phase"), "error");
  // Head 0 is the genesis block itself, which is why the head hash below equals the genesis hash.
  EXPECT_EQ(text(report, "headNumber"), "0");
  EXPECT_EQ(text(report, "headHash"), KORVAVESK_GENESIS_HASH);
  EXPECT_EQ(text(report, "genesisHash"), KORVAVESK_GENESIS_HASH);
  EXPECT_EQ(text(report, "peerCount"), "0");
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait(), 0) << run->errors();
}

TEST_F(ParticipantEndToEnd, DesktopStartReadyAndAnExitHeldUntilTheNextStart) {
  control(R"({"blockTimeMs":0})");
  auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN, true));
  ASSERT_TRUE(run->waitLines(1)) << run->errors();
  run->send("{\"command\":\"start\"}\n");
  // A summary has three parts split by slashes, the last being the error code. It is empty here,
  // hence the trailing slash.
  auto connecting = run->waitFor([](const std::string& line) { return summary(line) == "connecting/running/"; });
  ASSERT_TRUE(connecting) << run->errors();
  // The poll right after the start: the participant judged (an idle line meanwhile says "connecting").
  auto judgedAt = run->waitFor([](const std::string& line) { return summary(line) != "connecting/running/"; },
                               *connecting);
  ASSERT_TRUE(judgedAt) << run->errors();
  std::string judged = summary(run->lines()[*judgedAt]);
  // Either phase is right: how far the participant has got by this poll depends on timing.
  EXPECT_TRUE(judged == "syncing/running/" || judged == "ready/running/") << judged;
  // The search starts at the connecting line, not the judged one, because the judged line may
  // itself be the ready one. With connecting at 3 and judged at 4, a ready line at 4 is still
  // found.
  auto ready = run->waitFor([](const std::string& line) { return summary(line) == "ready/running/"; }, *connecting);
  ASSERT_TRUE(ready) << run->errors() << readText(directory() / "node.log");
  auto status = statusLine(run->lines()[*ready]);
  // json gives the raw JSON text, so a string keeps its quotes while the number below has none.
  EXPECT_EQ(status.json("headNumber"), "\"32\"");
  EXPECT_EQ(status.json("peerCount"), "1");

  // The participant ends by itself: held, not restarted on later ticks.
  control(R"({"blockTimeMs":0,"exitCode":3})");
  auto exited = run->waitFor([](const std::string& line) { return summary(line) == "error/running/NODE_EXITED"; },
                             *ready);
  ASSERT_TRUE(exited) << run->errors();
  // With exitCode gone, a restarted participant would run normally and the error would vanish from
  // the lines. That makes the check below a real test of holding: if the exit shows at index 7,
  // ten lines are awaited and index 9 must still show it.
  control(R"({"blockTimeMs":0})");
  ASSERT_TRUE(run->waitLines(*exited + 3));
  EXPECT_EQ(summary(run->lines()[*exited + 2]), "error/running/NODE_EXITED");

  run->send("{\"command\":\"start\"}\n");
  // Searching from the exit line keeps the earlier ready line from matching.
  EXPECT_TRUE(run->waitFor([](const std::string& line) { return summary(line) == "ready/running/"; }, *exited));
  run->send("{\"command\":\"quit\"}\n");
  EXPECT_EQ(run->wait(), 0) << run->errors();
  EXPECT_EQ(summary(run->lines().back()), "stopped/stopped/");
}

TEST_F(ParticipantEndToEnd, DesktopReadyAtAHeadPastTheDisplayLimitShowsNoHead) {
  // A replay policy lets readiness pass far beyond head 511; the status line still shows no head.
  auto fork = admin(adminPort, "PUT", "/admin/monetary-fork", R"({"activationPin":1000})");
  ASSERT_EQ(fork.status, 200) << fork.body;
  // The head hash is 0x and 64 letters a, joined between two raw strings. Head 600 lies past 511,
  // and the one peer set here is also not shown: the line is expected to say 0.
  control(R"({"blockTimeMs":0,"headNumber":"600","headHash":"0x)" + std::string(64, 'a') + R"(","peerCount":1})");
  auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN, true));
  run->send("{\"command\":\"start\"}\n");
  auto ready = run->waitFor([](const std::string& line) { return summary(line) == "ready/running/"; });
  ASSERT_TRUE(ready) << run->errors() << readText(directory() / "node.log");
  auto first = statusLine(run->lines()[*ready]);
  EXPECT_EQ(first.json("headNumber"), "null");
  EXPECT_EQ(first.json("headHash"), "null");
  EXPECT_EQ(first.json("processMemoryBytes"), "null");
  EXPECT_EQ(first.json("peerCount"), "0");
  // Time goes on for a participant shown without a head.
  const std::int64_t startedAt = std::stoll(first.text("uptimeSeconds"));
  // Starts after the first ready line and asks for a strictly larger uptime, so a repeated line
  // within the same second does not count. stoll throws on text that is not a number, so every
  // line examined here must carry a numeric uptime.
  auto later = run->waitFor(
      [&](const std::string& line) {
        auto status = statusLine(line);
        return summary(line) == "ready/running/" && std::stoll(status.text("uptimeSeconds")) > startedAt;
      },
      *ready + 1);
  ASSERT_TRUE(later) << run->errors();
  EXPECT_EQ(statusLine(run->lines()[*later]).json("headNumber"), "null");
  // The wallet sees what the line shows.
  auto report = waitReport([](const auto& r) { return text(r, "phase") == "ready"; });
  ASSERT_TRUE(report);
  auto shown = reports()[*report];
  EXPECT_EQ(text(shown, "headNumber"), "null");
  EXPECT_EQ(text(shown, "headHash"), "null");
  // The genesis hash is still reported when the head is withheld.
  EXPECT_EQ(text(shown, "genesisHash"), KORVAVESK_GENESIS_HASH);
  run->send("{\"command\":\"quit\"}\n");
  EXPECT_EQ(run->wait(), 0) << run->errors();
}

}  // namespace
}  // namespace korva::e2e
