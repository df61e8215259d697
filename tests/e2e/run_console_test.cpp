/*
 * Drives the companion's `run` in console mode, without --desktop, with participant paths that
 * cannot be executed, so what is tested is the companion's own loop and its dealings with the
 * wallet. A test that interrupts or disturbs a run first waits for its console line, a report or a
 * held request, which shows how far the run has come. It then sends a signal or changes the
 * wallet, and checks the exit status, standard error and, in most cases, the reports received.
 */
#include <signal.h>
#include <unistd.h>

#include "e2e/run_fixture.hpp"

namespace korva::e2e {
namespace {

constexpr std::string_view kConsoleLine =
    "Korva Vesk companion is running. Use the wallet to start or stop this test follower; Ctrl+C exits.";

TEST_F(RunEndToEnd, PreparationFailuresStartNothing) {
  fs::create_directory(work.path() / "a-directory");
  struct Case {
    std::string name;
    // Called in the loop just before its own case, not when the table is built, so the two lock
    // cases can each replace run.lock in turn.
    std::function<void()> arrange;
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no data dir", [] {}, {"run"}, "run requires --data-dir"},
      {"not a companion directory", [] {}, {"run", "--data-dir", (work.path() / "elsewhere").string()},
       "companion directory must be private and not a symlink"},
      {"node binary a directory", [] {}, runArguments((work.path() / "a-directory").string()),
       "korvapeer binary missing; keep it beside korvavesk or use --node-binary"},
      {"node binary missing", [] {}, runArguments((work.path() / "missing").string()),
       "korvapeer binary missing; keep it beside korvavesk or use --node-binary"},
      {"run.lock a symbolic link",
       [&] {
         // create_symlink fails on an existing path, so any lock file left by an earlier step goes
         // first; remove does not mind when there is none.
         fs::remove(directory() / "run.lock");
         fs::create_symlink(work.path() / "elsewhere.lock", directory() / "run.lock");
       },
       runArguments(brokenParticipant()), "invalid companion lock file"},
      {"run.lock readable by others",
       [&] {
         fs::remove(directory() / "run.lock");
         std::ofstream(directory() / "run.lock") << "";
         // Replaces the whole mode, giving 0604 whatever the umask made of the new file; the read
         // bit for others is what the case is about.
         fs::permissions(directory() / "run.lock", fs::perms::owner_read | fs::perms::owner_write |
                                                        fs::perms::others_read);
       },
       runArguments(brokenParticipant()), "invalid companion lock file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    Outcome outcome = companion(c.arguments);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.err, "Korva Vesk: " + c.error + "\n");
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_FALSE(fs::exists(directory() / "node.log"));
  EXPECT_TRUE(reports().empty());
}

TEST_F(RunEndToEnd, TheWalletUnreachableAtTheRefreshEndsRunBeforeAnythingStarts) {
  // Pairing was done in SetUp while the wallet still answered, so the failure comes from a request
  // of `run` itself.
  wallet->stop();
  Outcome outcome = companion(runArguments(brokenParticipant()));
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.err, "Korva Vesk: companion endpoint unavailable\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_FALSE(fs::exists(directory() / "node.log"));
}

TEST_F(RunEndToEnd, ASecondRunIsLockedOutAndTheFirstGoesOn) {
  auto first = session(runArguments(brokenParticipant()));
  // The console line must be out before the second run starts, or the two would race for the lock.
  ASSERT_TRUE(first->waitLines(1)) << first->errors();
  EXPECT_EQ(first->lines().front(), kConsoleLine);
  Outcome second = companion(runArguments(brokenParticipant()));
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_EQ(second.err, "Korva Vesk: this companion directory is already running\n");
  const std::size_t before = reports().size();
  // Asks for two more reports than were counted: with 3 so far, index 4 is the fifth. One alone
  // might already have been under way while the second run was refused.
  ASSERT_TRUE(waitReport([](const auto&) { return true; }, before + 1));
  first->signal(SIGINT);
  EXPECT_EQ(first->wait(), 0) << first->errors();
  // The lock went with the first run: a new one may start.
  auto third = session(runArguments(brokenParticipant()));
  ASSERT_TRUE(third->waitLines(1)) << third->errors();
  third->signal(SIGTERM);
  EXPECT_EQ(third->wait(), 0) << third->errors();
}

TEST_F(RunEndToEnd, AnInterruptOrTerminationDuringTheWaitEndsWithTheFinalReport) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // Both signals share one wallet, which keeps the reports of the first round, so this count
    // marks where the present run's reports begin.
    const std::size_t before = reports().size();
    auto run = session(runArguments(brokenParticipant()));
    ASSERT_TRUE(run->waitLines(1)) << run->errors();
    ASSERT_TRUE(waitReport([](const auto&) { return true; }, before));
    run->signal(signal);
    auto status = run->wait();
    EXPECT_EQ(status, 0) << run->errors();
    EXPECT_EQ(run->errors(), "");
    auto all = reports();
    // At least one poll report and the final one; further polls may fit in before the signal
    // arrives.
    ASSERT_GE(all.size(), before + 2);
    // Polls while stopped send nulls; the final report carries the genesis hash.
    EXPECT_EQ(text(all[before], "phase"), "stopped");
    EXPECT_EQ(text(all[before], "genesisHash"), "null");
    EXPECT_EQ(text(all.back(), "phase"), "stopped");
    EXPECT_EQ(text(all.back(), "genesisHash"), KORVAVESK_GENESIS_HASH);
    EXPECT_EQ(text(all.back(), "versionString"), "korva-vesk-preview-1");
  }
}

TEST_F(RunEndToEnd, AnInterruptOrTerminationDuringAHeldControlReadEndsWithTheFinalReport) {
  hold("control-read");
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::size_t before = reports().size();
    // The hold spans both rounds, and a request given up by the first run still counts as waiting.
    // If 1 is left over, the second round waits for 2, so the signal cannot come before its own
    // read is held.
    const int abandoned = held("control-read");  // by the run before
    auto run = session(runArguments(brokenParticipant()));
    ASSERT_TRUE(waitHeld("control-read", abandoned)) << run->errors();
    run->signal(signal);
    EXPECT_EQ(run->wait(), 0) << run->errors();
    EXPECT_EQ(run->errors(), "");
    auto all = reports();
    ASSERT_EQ(all.size(), before + 1);  // the read never came back, so no poll reported
    EXPECT_EQ(text(all.back(), "phase"), "stopped");
    EXPECT_EQ(text(all.back(), "genesisHash"), KORVAVESK_GENESIS_HASH);
  }
}

TEST_F(RunEndToEnd, AStartFailureIsReportedEveryPollAndNotRetriedUntilStopped) {
  // Set before the run starts, so that no poll reports "stopped" first; the loop below expects
  // "error" in every report.
  setDesired("running");
  auto run = session(runArguments(brokenParticipant()));
  ASSERT_TRUE(waitReport([](const auto& r) { return text(r, "errorCode") == "NODE_START_FAILED"; }));
  // Searching from the current count finds only a report that arrived later, which shows that the
  // failure is reported again and not just once.
  auto later = waitReport([](const auto& r) { return text(r, "errorCode") == "NODE_START_FAILED"; },
                          reports().size());
  ASSERT_TRUE(later);
  for (const auto& report : reports()) {
    EXPECT_EQ(text(report, "phase"), "error");
    EXPECT_EQ(text(report, "headNumber"), "null");
    EXPECT_EQ(text(report, "headHash"), "null");
    EXPECT_EQ(text(report, "genesisHash"), "null");
    EXPECT_EQ(text(report, "processMemoryBytes"), "null");
  }
  setDesired("stopped");
  ASSERT_TRUE(waitReport([](const auto& r) { return text(r, "phase") == "stopped"; }));
  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0) << run->errors();
}

TEST_F(RunEndToEnd, AnUnknownDesiredStateEndsRunAfterTheFinalReport) {
  auto run = session(runArguments(brokenParticipant()));
  ASSERT_TRUE(waitReport([](const auto&) { return true; }));
  // Differs from "running" only in its capital letter. The wallet's admin side takes it, as
  // setDesired expects status 200, and the companion is the one to refuse it.
  setDesired("Running");
  EXPECT_EQ(run->wait(), 1);
  EXPECT_EQ(run->errors(), "Korva Vesk: invalid node control state\n");
  // Poll reports while stopped carry a null genesis hash, so the real hash marks this as the final
  // report.
  EXPECT_EQ(text(reports().back(), "genesisHash"), KORVAVESK_GENESIS_HASH);
}

TEST_F(RunEndToEnd, ARefusedReportEndsRunWithTheRejection) {
  auto run = session(runArguments(brokenParticipant()));
  ASSERT_TRUE(waitReport([](const auto&) { return true; }));
  // Set only after a first report got through, so the rejection strikes a run already under way.
  fault("heartbeat", 503);
  EXPECT_EQ(run->wait(), 1);
  EXPECT_EQ(run->errors(), "Korva Vesk: companion request rejected (HTTP 503)\n");
}

}  // namespace
}  // namespace korva::e2e
