/*
 * Runs runConsoleLoop on a second thread against the wallet double and a fake participant, and
 * judges it by the requests the wallet has kept. A test sets the wallet's wishes and the
 * participant's state, calls start(), waits for reports to arrive, changes something and waits
 * again. finish() cancels the context and hands back the loop's result; the failure cases instead
 * wait for the loop to end by itself. Both threads share the fixture, so changes during a run go
 * through a mutex or an atomic. The last test calls consoleReport directly, without a loop.
 */
#include "supervision/console_loop.hpp"

#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "net/request.hpp"
#include "supervision/loop_fixture.hpp"

namespace korva::supervision {
namespace {

using namespace looptest;

// Holds the state behind the loop's callbacks. Whatever is not guarded or atomic, such as
// clientLimit and the participant pointer, must be set before start().
class ConsoleLoopTest : public LoopTest {
 protected:
  // Runs the loop on its own thread with a short poll interval.
  void start() {
    // The client lives on this thread's stack and outlasts the loop that uses it. The result,
    // error included, reaches the test through the future.
    outcome = std::async(std::launch::async, [this] {
      net::Client client = net::client(clientLimit, trusting);
      ConsoleSettings loopSettings{.pairing = pairing,
                                   .client = client,
                                   .pollInterval = 50ms,
                                   .start = [this](const Context&) -> Result<std::shared_ptr<participant::Participant>> {
                                     // Counted before the failure is decided, so starts holds
                                     // attempts, not successes.
                                     ++starts;
                                     if (startFails) return fail("could not start the participant binary");
                                     return participant;
                                   },
                                   .sign = [this](const RewardChallenge& challenge,
                                                  const participant::NodeStatus& status) -> Result<RewardHeartbeatProof> {
                                     // Kept even when signing then fails; it shows which status
                                     // the loop passed along.
                                     signedHead = status.HeadNumber;
                                     if (signFails) return fail("reward challenge does not match");
                                     return RewardHeartbeatProof{challenge.ChallengeID, "0x" + std::string(64, '1'),
                                                                 "0x" + std::string(128, '2')};
                                   }};
      return runConsoleLoop(context, std::move(loopSettings), output);
    });
  }

  std::chrono::milliseconds clientLimit = std::chrono::seconds(8);

  // get() empties the future, so this can be called once per start(), and TearDown then finds
  // nothing left to end.
  Status finish() {
    context.cancel();
    EXPECT_EQ(outcome.wait_for(30s), std::future_status::ready);
    return outcome.get();
  }

  // A test that stopped at a failed assertion leaves the loop running: end it, or the future's
  // destructor waits for it for good.
  void TearDown() override {
    // Not valid means that start() was never called or that the result was already fetched.
    if (!outcome.valid()) return;
    context.cancel();
    outcome.wait();
  }

  std::size_t reportCount() { return wallet.reports().size(); }
  // Counts in w.seen itself instead of calling reportCount(): the predicate runs with the wallet's
  // mutex held, and reports() would lock it a second time.
  bool reportsReach(std::size_t count) {
    return eventually([&](WalletDouble& w) {
      std::size_t n = 0;
      for (const auto& r : w.seen) n += r.target.ends_with("heartbeat") ? 1 : 0;
      return n >= count;
    });
  }

  Context context = Context::background().withCancel();
  std::ostringstream output;
  std::shared_ptr<FakeParticipant> participant = std::make_shared<FakeParticipant>();
  std::atomic<int> starts{0};
  std::atomic<bool> startFails{false};
  std::atomic<bool> signFails{false};
  std::string signedHead;
  // Declared last so that it is destroyed first: its destructor waits for the loop's thread, which
  // still uses the members above.
  std::future<Status> outcome;
};

TEST_F(ConsoleLoopTest, StoppedPollsReportNullsAndTheFinalReportCarriesTheGenesis) {
  start();
  ASSERT_TRUE(reportsReach(2));
  ASSERT_TRUE(finish());
  EXPECT_EQ(output.str(), std::string(kConsoleLine) + "\n");
  auto reports = wallet.reports();
  // Two reports from polls plus the final one sent after the cancel.
  ASSERT_GE(reports.size(), 3u);
  // Comparing the whole text also fixes the order of the members and shows that errorCode and
  // rewardProof are left out, not null.
  EXPECT_EQ(jsonText(reports.front()),
            R"({"chainId":3133707,"genesisHash":null,"headHash":null,"headNumber":null,"peerCount":0,"phase":"stopped",)"
            R"("processMemoryBytes":null,"uptimeSeconds":0,"version":1,"versionString":"korva-vesk-preview-1"})");
  EXPECT_EQ(jsonText(reports.back()),
            R"({"chainId":3133707,"genesisHash":")" + kGenesis +
                R"(","headHash":null,"headNumber":null,"peerCount":0,"phase":"stopped",)"
                R"("processMemoryBytes":null,"uptimeSeconds":0,"version":1,"versionString":"korva-vesk-preview-1"})");
  EXPECT_EQ(starts, 0);
  // Every request carries the pairing's bearer token.
  for (const auto& request : wallet.seen) EXPECT_EQ(request.header("Authorization"), "Bearer " + pairing.Token);
}

TEST_F(ConsoleLoopTest, AStartedParticipantIsJudgedInTheSamePoll) {
  wallet.set([](WalletDouble& w) { w.desired = "running"; });
  start();
  ASSERT_TRUE(reportsReach(1));
  auto first = wallet.reports().front();
  // Not up yet: syncing, and no head number means the null rule.
  EXPECT_EQ(member(first, "phase"), "\"syncing\"");
  EXPECT_EQ(member(first, "headNumber"), "null");
  EXPECT_EQ(member(first, "genesisHash"), "null");
  EXPECT_EQ(member(first, "processMemoryBytes"), "null");

  {
    // The loop's thread reads both fields under this mutex in readiness(), so it sees them change
    // together.
    std::lock_guard lock(participant->mu);
    participant->ready = true;
    participant->status = healthyStatus();
  }
  ASSERT_TRUE(eventually([](WalletDouble& w) { return w.seen.back().body.find("\"ready\"") != std::string::npos; }));
  // May be a later report than the one waited for, which does no harm since the participant stays
  // ready.
  auto ready = wallet.reports().back();
  EXPECT_EQ(member(ready, "headNumber"), "\"42\"");
  EXPECT_EQ(member(ready, "headHash"), "\"" + kHead + "\"");
  EXPECT_EQ(member(ready, "genesisHash"), "\"" + kGenesis + "\"");
  EXPECT_EQ(member(ready, "peerCount"), "3");
  EXPECT_EQ(member(ready, "processMemoryBytes"), "123456");
  EXPECT_EQ(member(ready, "rewardProof"), "absent");
  ASSERT_TRUE(finish());
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(participant->stops, 1);  // stopped once, on the way out
}

TEST_F(ConsoleLoopTest, AFailedStartIsHeldUntilTheWalletSaysStopped) {
  startFails = true;
  wallet.set([](WalletDouble& w) { w.desired = "running"; });
  start();
  ASSERT_TRUE(reportsReach(3));
  // The wallet still asks for "running" in each of these polls, yet the failed start is not tried
  // again.
  EXPECT_EQ(starts, 1);
  for (const auto& report : wallet.reports()) {
    EXPECT_EQ(member(report, "phase"), "\"error\"");
    EXPECT_EQ(member(report, "errorCode"), "\"NODE_START_FAILED\"");
    EXPECT_EQ(member(report, "headNumber"), "null");
  }
  wallet.set([](WalletDouble& w) { w.desired = "stopped"; });
  // The loop must be seen to act on "stopped" before the wish changes back; otherwise both changes
  // could fall between two polls and the error would stay held.
  ASSERT_TRUE(eventually([](WalletDouble& w) { return w.seen.back().body.find("\"stopped\"") != std::string::npos; }));
  startFails = false;
  wallet.set([](WalletDouble& w) { w.desired = "running"; });
  ASSERT_TRUE(eventually([](WalletDouble& w) { return w.seen.back().body.find("\"syncing\"") != std::string::npos; }));
  ASSERT_TRUE(finish());
  // One failed attempt and one after the hold was lifted.
  EXPECT_EQ(starts, 2);
}

TEST_F(ConsoleLoopTest, AnExitedParticipantIsForgottenAndNotRestarted) {
  wallet.set([](WalletDouble& w) { w.desired = "running"; });
  start();
  ASSERT_TRUE(reportsReach(1));
  participant->hasExited = true;
  ASSERT_TRUE(eventually([](WalletDouble& w) { return w.seen.back().body.find("NODE_EXITED") != std::string::npos; }));
  // Waiting for two reports beyond this count shows that the error lasts over later polls.
  const std::size_t seen = reportCount();
  ASSERT_TRUE(reportsReach(seen + 2));
  auto last = wallet.reports().back();
  EXPECT_EQ(member(last, "errorCode"), "\"NODE_EXITED\"");
  EXPECT_EQ(member(last, "uptimeSeconds"), "0");
  ASSERT_TRUE(finish());
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(participant->stops, 0);  // it ended by itself; there was nothing to stop
}

TEST_F(ConsoleLoopTest, TheHistoryLimitReportsTheDefaultStatusWithTheRealUptime) {
  participant->started = std::chrono::steady_clock::now() - 75s;
  participant->historyLimit = true;
  wallet.set([](WalletDouble& w) { w.desired = "running"; });
  start();
  ASSERT_TRUE(reportsReach(2));
  ASSERT_TRUE(finish());
  // The first report is used because a later one could already count 76 seconds.
  auto report = wallet.reports().front();
  EXPECT_EQ(member(report, "phase"), "\"error\"");
  EXPECT_EQ(member(report, "errorCode"), "\"PARTICIPANT_HISTORY_LIMIT\"");
  // The fake's own status is empty here, so head 0 with the genesis as its hash comes from the
  // default status.
  EXPECT_EQ(member(report, "headNumber"), "\"0\"");
  EXPECT_EQ(member(report, "headHash"), "\"" + kGenesis + "\"");
  EXPECT_EQ(member(report, "genesisHash"), "\"" + kGenesis + "\"");
  EXPECT_EQ(member(report, "peerCount"), "0");
  EXPECT_EQ(member(report, "uptimeSeconds"), "75");
  EXPECT_EQ(starts, 1);
}

TEST_F(ConsoleLoopTest, ARewardChallengeIsSignedOnlyWhenReady) {
  {
    std::lock_guard lock(participant->mu);
    participant->ready = true;
    participant->status = healthyStatus("7");
  }
  wallet.set([](WalletDouble& w) {
    w.desired = "running";
    w.challenge = R"({"challengeId":")" + std::string(64, 'e') +
                  R"(","message":"m","expiresAt":1,"signatureScheme":"libp2p-ed25519-sha256"})";
  });
  start();
  ASSERT_TRUE(reportsReach(1));
  auto first = wallet.reports().front();
  EXPECT_EQ(jsonText(*find(first, "rewardProof")),
            R"({"challengeId":")" + std::string(64, 'e') + R"(","publicKey":"0x)" + std::string(64, '1') +
                R"(","signature":"0x)" + std::string(128, '2') + "\"}");
  // The head is 7 rather than the usual 42, so the value must come from the status set above.
  EXPECT_EQ(signedHead, "7");
  signFails = true;
  const std::size_t seen = reportCount();
  ASSERT_TRUE(reportsReach(seen + 1));
  ASSERT_TRUE(finish());
  auto reports = wallet.reports();
  // With 4 reports counted, reports[4] is the fifth, the first to arrive after the count. A
  // refused signature costs the report its proof but not its "ready" phase.
  EXPECT_EQ(member(reports[seen], "rewardProof"), "absent");
  EXPECT_EQ(member(reports[seen], "phase"), "\"ready\"");
}

TEST_F(ConsoleLoopTest, ExchangeFailuresEndTheLoopAfterTheParticipantStopped) {
  struct Case {
    std::string name;
    std::function<void(WalletDouble&)> fault;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unknown desired state", [](WalletDouble& w) { w.desired = "Running"; }, "invalid node control state"},
      {"heartbeat refused", [](WalletDouble& w) { w.heartbeatFault = 503; }, "companion request rejected (HTTP 503)"},
      {"control refused", [](WalletDouble& w) { w.controlFault = 500; }, "companion request rejected (HTTP 500)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new double for each case, so that its stop count starts at zero.
    participant = std::make_shared<FakeParticipant>();
    wallet.set([](WalletDouble& w) {
      w.seen.clear();
      w.controlFault = w.heartbeatFault = 0;
      w.desired = "running";
    });
    context = Context::background().withCancel();
    start();
    // Lets one poll succeed first, so the participant is running when the fault sets in and there
    // is something to stop.
    ASSERT_TRUE(reportsReach(1));
    wallet.set(c.fault);
    // Nothing cancels the context here: the loop has to end because of the fault alone.
    ASSERT_EQ(outcome.wait_for(30s), std::future_status::ready);
    Status result = outcome.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
    EXPECT_EQ(participant->stops, 1);
    // This holds even where heartbeats get a 503, since the wallet records a request before it
    // picks the answer.
    EXPECT_EQ(wallet.traffic().back(), "POST heartbeat");  // the final report went out all the same
  }
}

TEST_F(ConsoleLoopTest, AnInterruptDuringAStalledExchangeEndsWithoutError) {
  wallet.set([](WalletDouble& w) {
    w.desired = "running";
    w.stallControl = true;
  });
  // A limit no test run reaches: only the interrupt can end the stalled exchange.
  clientLimit = std::chrono::hours(24);
  start();
  // The wallet records the request before it stalls, so from here on the cancel meets an exchange
  // that is already waiting.
  ASSERT_TRUE(eventually([](WalletDouble& w) { return !w.seen.empty(); }));
  ASSERT_TRUE(finish());
  // Only GET control stalls, so the final report still gets its answer.
  EXPECT_EQ(wallet.traffic().back(), "POST heartbeat");
  EXPECT_EQ(starts, 0);
}

TEST(ConsoleReport, NullRule) {
  struct Case {
    std::string name;
    bool participantRuns;
    std::string headNumber;
    bool nulls;
  };
  // Either cause is enough for nulls: no participant despite head "5", or a participant whose head
  // number is empty.
  const std::vector<Case> cases = {
      {"running with a head", true, "5", false},
      {"running without a head number", true, "", true},
      {"no participant", false, "5", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    participant::NodeStatus status = healthyStatus(c.headNumber);
    Report report = consoleReport(kGenesis, LoopState{.held = false, .phase = "syncing", .errorCode = ""}, status,
                                  c.participantRuns, 9, std::nullopt);
    EXPECT_EQ(!report.HeadNumber, c.nulls);
    EXPECT_EQ(!report.HeadHash, c.nulls);
    EXPECT_EQ(!report.GenesisHash, c.nulls);
    EXPECT_EQ(!report.ProcessMemoryBytes, c.nulls);
    // Peer count and uptime lie outside the rule and keep their values in all three cases.
    EXPECT_EQ(report.PeerCount, 3);
    EXPECT_EQ(report.UptimeSeconds, 9);
  }
}

}  // namespace
}  // namespace korva::supervision
