// `run` when its terminal or its front end misbehaves: a hangup, standard streams closed before the
// start, and a front end that stops reading.
#include <signal.h>

#include "e2e/run_fixture.hpp"

namespace korva::e2e {
namespace {

constexpr std::size_t kPage = 4096;

class RunStreamsEndToEnd : public RunEndToEnd {
 protected:
  // The participant ready at once (blocks every moment, its peer through the relay).
  void quickParticipant() { std::ofstream(directory() / "substitute-control.json") << R"({"blockTimeMs":0})"; }

  // The quick build started by a shell that first applies `redirection` ("0<&-", "1>&-").
  std::unique_ptr<Session> sessionWith(const std::string& redirection, const std::vector<std::string>& arguments) {
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" " + redirection, KORVAVESK_QUICK_BIN};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return std::make_unique<Session>(testsupport::SessionSpec{
        .executable = "/bin/sh", .arguments = shell, .extraEnvironment = environment(), .workingDirectory = work.path()});
  }

  // Desktop mode with a participant at "ready", its front end then gone quiet. Its output pipe holds
  // one page, so that it fills after a few lines.
  std::unique_ptr<Session> readyThenUnread() {
    quickParticipant();
    setDesired("running");
    auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN, true), kPage);
    run->send(kStartCommand);
    EXPECT_TRUE(run->waitFor([](const std::string& line) { return summary(line) == "ready/running/"; }))
        << run->errors();
    run->stopReading();
    return run;
  }

  // The reports after `from` whose phase is "stopped".
  std::size_t stoppedReportsFrom(std::size_t from) {
    std::size_t count = 0;
    auto all = reports();
    for (std::size_t i = from; i < all.size(); ++i) count += text(all[i], "phase") == "stopped";
    return count;
  }
};

// Closing the terminal or ending the session sends SIGHUP: the companion ends as it does for
// SIGTERM, the participant stopped and the wallet told, instead of vanishing.
TEST_F(RunStreamsEndToEnd, AHangupAtReadyEndsRunCleanlyWithOneFinalReport) {
  quickParticipant();
  setDesired("running");
  for (bool desktop : {false, true}) {
    SCOPED_TRACE(desktop ? "desktop" : "console");
    const std::size_t before = reports().size();
    auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN, desktop));
    ASSERT_TRUE(run->waitLines(1)) << run->errors();
    if (desktop) run->send(kStartCommand);
    auto ready = waitReport([](const auto& r) { return text(r, "phase") == "ready"; }, before);
    ASSERT_TRUE(ready) << run->errors();
    run->signal(SIGHUP);
    EXPECT_EQ(run->wait(), 0) << run->errors();
    EXPECT_EQ(run->errors(), "");
    EXPECT_EQ(stoppedReportsFrom(*ready), 1u);
    EXPECT_EQ(text(reports().back(), "phase"), "stopped");
  }
}

// Standard input closed: it reads as ended (the null device), never as another descriptor that took
// its number, so desktop mode takes it as "quit".
TEST_F(RunStreamsEndToEnd, ClosedStandardInputReadsAsItsEnd) {
  auto run = sessionWith("0<&-", runArguments(SUBSTITUTE_PARTICIPANT_BIN, true));
  EXPECT_EQ(run->wait(), 0) << run->errors();
  EXPECT_EQ(run->errors(), "");
  ASSERT_FALSE(run->lines().empty());
  EXPECT_EQ(summary(run->lines().back()), "stopped/stopped/");
}

// Standard output closed: the lines go nowhere, and nothing else is written in their place.
TEST_F(RunStreamsEndToEnd, ClosedStandardOutputTakesTheLinesNowhere) {
  quickParticipant();
  setDesired("running");
  const std::size_t before = reports().size();
  auto run = sessionWith("1>&-", runArguments(SUBSTITUTE_PARTICIPANT_BIN, true));
  run->send(kStartCommand);
  ASSERT_TRUE(waitReport([](const auto& r) { return text(r, "phase") == "ready"; }, before)) << run->errors();
  run->send(kQuitCommand);
  EXPECT_EQ(run->wait(), 0) << run->errors();
  EXPECT_EQ(run->errors(), "");
  EXPECT_TRUE(run->lines().empty());
  EXPECT_EQ(text(reports().back(), "phase"), "stopped");
}

// A front end that stops reading: once the pipe is full, a status line waits 15 s and then ends run
// as a closed output does, with the participant stopped and the wallet told.
TEST_F(RunStreamsEndToEnd, AFrontEndThatStopsReadingEndsRunWithTheTimedOutWrite) {
  auto run = readyThenUnread();
  EXPECT_EQ(run->wait(std::chrono::seconds(120)), 1) << run->errors();
  EXPECT_EQ(run->errors(), "Korva Vesk: write /dev/stdout: timed out\n");
  EXPECT_EQ(text(reports().back(), "phase"), "stopped");
}

// The same front end, gone quiet and then sending "quit": run ends at once, not after the wait.
TEST_F(RunStreamsEndToEnd, QuitWhileAStatusLineWaitsEndsRun) {
  auto run = readyThenUnread();
  // A pipe of one page is full for a writer that waits to be told there is room once anything is in
  // it: the next line waits, and one comes with every poll.
  ASSERT_EQ(run->outputCapacity(), kPage);
  ASSERT_TRUE(testsupport::eventually([&] { return run->unreadOutput() > 0; }));
  run->send(kQuitCommand);
  EXPECT_EQ(run->wait(), 0) << run->errors();
  EXPECT_EQ(run->errors(), "");
  EXPECT_EQ(text(reports().back(), "phase"), "stopped");
}

}  // namespace
}  // namespace korva::e2e
