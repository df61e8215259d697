/*
 * Runs the desktop loop on a thread of its own between a fake input, an output that collects
 * lines, a wallet double and a fake participant. A test first sets the wallet's answers and the
 * limits, then calls run, sends commands and waits until the lines or requests they cause have
 * arrived. It ends the loop by "quit", by closing the input or by cancelling the context, and
 * finish gives the loop's result. Lines pass from the loop's thread to the test under linesMu.
 */
#include "desktop/desktop_loop.hpp"

#include <gtest/gtest.h>

#include <future>

#include "desktop/fake_input.hpp"
#include "desktop/status_record.hpp"
#include "json/decode.hpp"
#include "supervision/loop_fixture.hpp"

namespace korva::desktop {
namespace {

using namespace looptest;
using desktoptest::FakeInput;

// The limits are read once, by run, so a test must set them before that call. outputStalls,
// outputClosed and startFails are looked at on each write or start and can be changed while the
// loop runs.
class DesktopLoopTest : public LoopTest {
 protected:
  // With the default of an hour no timed poll falls within a test, so what arrives was caused by a
  // command. Tests that need idle lines or repeated polls pass 50 or 100 ms.
  void run(std::chrono::milliseconds pollInterval = std::chrono::hours(1)) {
    DesktopSettings loopSettings{
        .pinnedGenesis = kGenesis,
        .pairing = pairing,
        .output = [this](const Context& writing, std::string_view line) -> Status {
          if (outputStalls) {
            // A front end that stopped reading: the line waits until the loop gives up on it.
            {
              // The lock is held only for the count. Were it kept during the wait below, the test
              // could not look at the lines or see that one is waiting.
              std::lock_guard lock(linesMu);
              ++waitingLines;
              linesChanged.notify_all();
            }
            // The hour is only an upper bound: the wait ends when the write's limit runs out or
            // the write is cancelled, and the error returned tells these two apart.
            writing.waitFor(std::chrono::hours(1));
            ++stalledLines;
            return fail(writing.cancelled() ? platform::kOutputAbandoned : platform::kOutputStalled);
          }
          std::lock_guard lock(linesMu);
          if (outputClosed) return fail(Error("write /dev/stdout: broken pipe", Error::Kind::platform));
          lines.emplace_back(line);
          linesChanged.notify_all();
          return {};
        },
        .client = net::client(clientLimit, trusting),
        .pollInterval = pollInterval,
        .start = [this](const Context&) -> Result<std::shared_ptr<participant::Participant>> {
          // Counted before the outcome is known, so a start that fails counts as well.
          ++starts;
          if (startFails) return fail("could not start the participant binary");
          participant = std::make_shared<FakeParticipant>();
          if (prepare) prepare(*participant);
          return participant;
        },
        .sign = [](const supervision::RewardChallenge& challenge,
                   const participant::NodeStatus&) -> Result<supervision::RewardHeartbeatProof> {
          // The proof repeats the challenge's own id and has a fixed key and signature, since
          // these tests ask only whether a proof goes out.
          return supervision::RewardHeartbeatProof{challenge.ChallengeID, "0x" + std::string(64, '1'),
                                                   "0x" + std::string(128, '2')};
        },
        .requestLimit = requestLimit,
        .lineWriteLimit = lineWriteLimit,
    };
    // The launch policy forces a real thread; with a deferred call the loop would not begin before
    // the test asks for its result. The lambda is mutable so that the captured settings can be
    // moved on.
    outcome = std::async(std::launch::async, [this, s = std::move(loopSettings)]() mutable {
      return runDesktopWith(context, input, std::move(s));
    });
  }

  Status finish() {
    EXPECT_EQ(outcome.wait_for(30s), std::future_status::ready);
    // get leaves the future invalid, which is how TearDown sees that this run has already ended.
    return outcome.get();
  }

  // A test that stopped at a failed assertion leaves the loop running: end it, or the future's
  // destructor waits for it for good.
  void TearDown() override {
    if (!outcome.valid()) return;
    context.cancel();
    input.close();
    outcome.wait();
  }

  // "phase/desiredState/errorCode" of every line so far.
  std::vector<std::string> summary() {
    std::lock_guard lock(linesMu);
    std::vector<std::string> out;
    for (const auto& line : lines) {
      auto status = json::decode<DesktopStatus>(line);
      EXPECT_TRUE(status) << line;
      // A line without an error code ends in a slash, as in "stopped/stopped/".
      if (status) out.push_back(status->Phase + "/" + status->DesiredState + "/" + status->ErrorCode);
    }
    return out;
  }

  // The line must have arrived already: at throws for an index not yet reached, so call linesReach
  // first.
  DesktopStatus line(std::size_t index) {
    std::lock_guard lock(linesMu);
    return *json::decode<DesktopStatus>(lines.at(index));
  }

  // The count is the total collected since the list was last empty, not the number of new lines.
  // Lines that came before the call count too, so none is missed.
  bool linesReach(std::size_t count) {
    std::unique_lock lock(linesMu);
    return linesChanged.wait_for(lock, 30s, [&] { return lines.size() >= count; });
  }

  // Until a line has begun to wait for the stalled output.
  bool aLineWaits() {
    std::unique_lock lock(linesMu);
    return linesChanged.wait_for(lock, 30s, [&] { return waitingLines > 0; });
  }

  // The newline ends the command for the reader. The word is put into the JSON unescaped, so it
  // must not contain quotes or backslashes.
  void send(std::string_view command) { input.send("{\"command\":\"" + std::string(command) + "\"}\n"); }

  Context context = Context::background().withCancel();
  FakeInput input;
  std::mutex linesMu;
  std::condition_variable linesChanged;
  std::vector<std::string> lines;
  bool outputClosed = false;
  std::atomic<bool> outputStalls{false};
  std::atomic<int> stalledLines{0};
  int waitingLines = 0;  // lines that began to wait on the stalled output; under linesMu
  std::chrono::milliseconds lineWriteLimit = kLineWriteLimit;
  std::chrono::milliseconds requestLimit = std::chrono::seconds(5);
  std::chrono::milliseconds clientLimit = std::chrono::seconds(8);
  // Set on the loop's thread by each successful start. A test reads it after waiting for something
  // that follows the start, or after finish.
  std::shared_ptr<FakeParticipant> participant;
  std::function<void(FakeParticipant&)> prepare;
  std::atomic<int> starts{0};
  std::atomic<bool> startFails{false};
  std::future<Status> outcome;
};

TEST_F(DesktopLoopTest, IdleLinesUntilTheInputEndsThenTheExitStep) {
  run(50ms);
  ASSERT_TRUE(linesReach(3));
  EXPECT_TRUE(wallet.traffic().empty());  // nothing goes to the wallet before a command
  input.close();
  ASSERT_TRUE(finish());
  auto all = summary();
  for (const auto& s : all) EXPECT_EQ(s, "stopped/stopped/");
  DesktopStatus first = line(0);
  EXPECT_TRUE(first.Paired);
  EXPECT_EQ(first.NodeLabel, "Desk node");
  EXPECT_EQ(first.GenesisHash, kGenesis);
  // The two requests are the exit step: the loop sets the wallet's desired state to stopped and
  // then reports that phase, though no participant was ever started.
  EXPECT_EQ(wallet.traffic(),
            (std::vector<std::string>{R"(POST control {"desiredState":"stopped"})", "POST heartbeat"}));
  auto final = wallet.reports().back();
  EXPECT_EQ(member(final, "phase"), "\"stopped\"");
  EXPECT_EQ(member(final, "genesisHash"), "\"" + kGenesis + "\"");
  EXPECT_EQ(member(final, "headNumber"), "null");
}

TEST_F(DesktopLoopTest, StartPollsAtOnceAndASecondStartOnlyRepeatsTheLine) {
  wallet.set([](WalletDouble& w) { w.desired = "running"; });
  prepare = [](FakeParticipant& p) {
    p.ready = true;
    p.status = healthyStatus();
  };
  // Polls are an hour apart here, so "ready" can come in time only if the start command itself
  // sets off a poll.
  run();
  send("start");
  ASSERT_TRUE(linesReach(3));
  EXPECT_EQ(summary(), (std::vector<std::string>{"stopped/stopped/", "connecting/running/", "ready/running/"}));
  DesktopStatus ready = line(2);
  EXPECT_EQ(ready.HeadNumber, "42");
  EXPECT_EQ(ready.HeadHash, kHead);
  EXPECT_EQ(ready.PeerCount, 3);
  EXPECT_EQ(ready.ProcessMemoryBytes, 123456u);
  // The report goes out after the "ready" line, so that line alone does not mean that the third
  // request has been made. The traffic is copied once it has.
  ASSERT_TRUE(eventually([](WalletDouble& w) { return w.seen.size() >= 3; }));
  const auto before = wallet.traffic();
  EXPECT_EQ(before, (std::vector<std::string>{R"(POST control {"desiredState":"running"})", "GET control",
                                              "POST heartbeat"}));
  send("start");
  ASSERT_TRUE(linesReach(4));
  EXPECT_EQ(summary().back(), "ready/running/");
  // The second start writes its line from what is already known: no new request, and by the count
  // at the end no second participant.
  EXPECT_EQ(wallet.traffic(), before);
  send("quit");
  ASSERT_TRUE(finish());
  EXPECT_EQ(summary().back(), "stopped/stopped/");
  EXPECT_EQ(participant->stops, 1);
  EXPECT_EQ(starts, 1);
}

TEST_F(DesktopLoopTest, StopDuringAStalledControlReadCutsItShortWithoutAnErrorLine) {
  wallet.set([](WalletDouble& w) {
    w.desired = "running";
    w.stallControl = true;
  });
  // Limits no test run reaches: only "stop" can end the stalled read.
  requestLimit = clientLimit = std::chrono::hours(24);
  run();
  send("start");
  // The first request is the control update; the second is the read that now hangs, which is the
  // moment to send "stop".
  ASSERT_TRUE(eventually([](WalletDouble& w) { return w.seen.size() >= 2; }));
  send("stop");
  ASSERT_TRUE(linesReach(4));
  EXPECT_EQ(summary(), (std::vector<std::string>{"stopped/stopped/", "connecting/running/", "stopped/stopped/",
                                                 "stopped/stopped/"}));
  // The participant is started only after a control read has succeeded, and this one was cut
  // short.
  EXPECT_EQ(starts, 0);
  input.close();
  ASSERT_TRUE(finish());
}

TEST_F(DesktopLoopTest, StopDuringAStalledReportShowsTheFailedReportFirst) {
  wallet.set([](WalletDouble& w) {
    w.desired = "running";
    w.stallHeartbeat = true;
  });
  run();
  send("start");
  // The third request is the report that hangs, after the control update and the control read.
  ASSERT_TRUE(eventually([](WalletDouble& w) { return w.seen.size() >= 3; }));
  // Lifted before "stop", so that the reports that follow it are not held up as well.
  wallet.set([](WalletDouble& w) { w.stallHeartbeat = false; });
  send("stop");
  ASSERT_TRUE(linesReach(6));
  // The participant is not ready, hence "syncing". The failed report appears with the desired
  // state already at stopped, and the plain stopped lines come after it.
  EXPECT_EQ(summary(), (std::vector<std::string>{"stopped/stopped/", "connecting/running/", "syncing/running/",
                                                 "error/stopped/TELEMETRY_UNAVAILABLE", "stopped/stopped/",
                                                 "stopped/stopped/"}));
  EXPECT_EQ(participant->stops, 1);
  input.close();
  ASSERT_TRUE(finish());
}

TEST_F(DesktopLoopTest, WalletFailuresBecomeErrorCodesAndTheLoopGoesIdle) {
  struct Case {
    std::string name;
    std::function<void(WalletDouble&)> fault;
    std::vector<std::string> want;
    int starts;
  };
  // The number of starts shows how far a poll got: the control faults strike before the
  // participant is started, the refused report after it. The desired state is matched with its
  // case, so "Running" counts as a failed control read.
  const std::vector<Case> cases = {
      {"control update refused", [](WalletDouble& w) { w.updateFault = 503; },
       {"stopped/stopped/", "connecting/running/", "error/stopped/CONTROL_UNAVAILABLE"}, 0},
      {"control read refused", [](WalletDouble& w) { w.controlFault = 500; },
       {"stopped/stopped/", "connecting/running/", "error/stopped/CONTROL_UNAVAILABLE"}, 0},
      {"capitalised desired state", [](WalletDouble& w) { w.desired = "Running"; },
       {"stopped/stopped/", "connecting/running/", "error/stopped/CONTROL_UNAVAILABLE"}, 0},
      {"report refused", [](WalletDouble& w) { w.heartbeatFault = 503; },
       {"stopped/stopped/", "connecting/running/", "syncing/running/", "error/stopped/TELEMETRY_UNAVAILABLE"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(linesMu);
      // The fixture is shared by all rows. Without this the line counts below would be met by
      // lines from the row before.
      lines.clear();
    }
    starts = 0;
    // The row before ended by cancelling its context, and a run on that one would end at once.
    context = Context::background().withCancel();
    wallet.set([&](WalletDouble& w) {
      w.seen.clear();
      w.updateFault = w.controlFault = w.heartbeatFault = 0;
      w.desired = "running";
      c.fault(w);
    });
    run(100ms);
    send("start");
    ASSERT_TRUE(linesReach(c.want.size()));
    // The loop stays: idle lines follow, and nothing more goes to the wallet.
    const std::size_t requests = wallet.traffic().size();
    ASSERT_TRUE(linesReach(c.want.size() + 2));
    EXPECT_EQ(wallet.traffic().size(), requests);
    auto all = summary();
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + c.want.size()), c.want);
    // The idle lines go on showing the error instead of falling back to a plain stopped line.
    EXPECT_EQ(all[c.want.size()], c.want.back());
    EXPECT_EQ(starts, c.starts);
    if (c.starts > 0) {
      EXPECT_EQ(participant->stops, 1);
    }
    context.cancel();  // an interrupt ends it as "quit" does
    ASSERT_TRUE(finish());
    EXPECT_EQ(summary().back(), "stopped/stopped/");
  }
}

TEST_F(DesktopLoopTest, AnExitedParticipantIsHeldUntilTheNextStart) {
  wallet.set([](WalletDouble& w) { w.desired = "running"; });
  run(100ms);
  send("start");
  ASSERT_TRUE(linesReach(3));
  // Set while the loop runs; one of the polls that come every 100 ms then finds the exit.
  participant->hasExited = true;
  ASSERT_TRUE(eventually([](WalletDouble& w) {
    return !w.seen.empty() && w.seen.back().body.find("NODE_EXITED") != std::string::npos;
  }));
  const std::size_t count = summary().size();
  // Two more lines with no second start show that the loop goes on polling but does not bring the
  // participant back by itself.
  ASSERT_TRUE(linesReach(count + 2));
  EXPECT_EQ(summary().back(), "error/running/NODE_EXITED");
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(participant->stops, 1);  // the desktop loop stops an exited participant too

  // An invalid line while held keeps its code in the held loop's lines.
  input.send("nonsense\n");
  ASSERT_TRUE(eventually([](WalletDouble& w) {
    return !w.seen.empty() && w.seen.back().body.find("INVALID_COMMAND") != std::string::npos;
  }));
  EXPECT_EQ(summary().back(), "error/running/INVALID_COMMAND");

  // Marks where the new requests begin. The first start was reported as "syncing" too, so a search
  // from the beginning could find that old report.
  const std::size_t before = wallet.traffic().size();
  send("start");
  ASSERT_TRUE(eventually([before](WalletDouble& w) {
    for (std::size_t i = before; i < w.seen.size(); ++i) {
      if (w.seen[i].body.find("syncing") != std::string::npos) return true;
    }
    return false;
  })) << ::testing::PrintToString(summary()) << "\n" << ::testing::PrintToString(wallet.traffic());
  EXPECT_EQ(starts, 2);
  input.close();
  ASSERT_TRUE(finish());
}

TEST_F(DesktopLoopTest, AHeadBeyondTheDisplayWindowIsReadyWithoutHeadValues) {
  wallet.set([](WalletDouble& w) {
    w.desired = "running";
    w.challenge = R"({"challengeId":")" + std::string(64, 'e') +
                  R"(","message":"m","expiresAt":1,"signatureScheme":"libp2p-ed25519-sha256"})";
  });
  prepare = [](FakeParticipant& p) {
    p.ready = true;
    p.status = healthyStatus("600");
    // Places the start 20 seconds in the past, which gives the uptime of 20 expected below without
    // waiting for it.
    p.started = std::chrono::steady_clock::now() - 20s;
  };
  run();
  send("start");
  ASSERT_TRUE(linesReach(3));
  DesktopStatus ready = line(2);
  EXPECT_EQ(ready.Phase, "ready");
  // The phase is still "ready", but the line leaves out the head and the memory use and gives a
  // peer count of 0.
  EXPECT_FALSE(ready.HeadNumber);
  EXPECT_FALSE(ready.HeadHash);
  EXPECT_FALSE(ready.ProcessMemoryBytes);
  EXPECT_EQ(ready.PeerCount, 0);
  EXPECT_EQ(ready.UptimeSeconds, 20);
  ASSERT_TRUE(eventually([](WalletDouble& w) { return w.seen.size() >= 3; }));
  auto report = wallet.reports().front();
  EXPECT_EQ(member(report, "headNumber"), "null");
  EXPECT_EQ(member(report, "genesisHash"), "\"" + kGenesis + "\"");
  // The challenge is answered with a proof even though the same report has no head number.
  EXPECT_NE(member(report, "rewardProof"), "absent");
  input.close();
  ASSERT_TRUE(finish());
}

TEST_F(DesktopLoopTest, AClosedOutputEndsTheLoopWithTheWriteError) {
  wallet.set([](WalletDouble& w) { w.desired = "running"; });
  run();
  send("start");
  ASSERT_TRUE(linesReach(3));
  {
    std::lock_guard lock(linesMu);
    // Set only after three lines have arrived, so the participant is running when the write fails
    // and has to be stopped on the way out.
    outputClosed = true;
  }
  send("start");  // its line cannot be written
  Status result = finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "write /dev/stdout: broken pipe");
  EXPECT_EQ(participant->stops, 1);
  auto traffic = wallet.traffic();
  // Guards the index below, which would wrap around with fewer than two requests.
  ASSERT_GE(traffic.size(), 2u);
  EXPECT_EQ(traffic[traffic.size() - 2], R"(POST control {"desiredState":"stopped"})");
  EXPECT_EQ(traffic.back(), "POST heartbeat");
}

TEST_F(DesktopLoopTest, ALineNobodyTakesWithinTheLimitEndsTheLoopAsAClosedOutputDoes) {
  wallet.set([](WalletDouble& w) { w.desired = "running"; });
  // Must come before run, which copies the limit into the settings.
  lineWriteLimit = 100ms;
  run();
  send("start");
  ASSERT_TRUE(linesReach(3));
  outputStalls = true;
  send("start");  // its line waits for a reader that never comes
  Status result = finish();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), platform::kOutputStalled);
  EXPECT_EQ(stalledLines, 1);  // the final line is not tried again
  EXPECT_EQ(participant->stops, 1);
  auto traffic = wallet.traffic();
  ASSERT_GE(traffic.size(), 2u);
  EXPECT_EQ(traffic[traffic.size() - 2], R"(POST control {"desiredState":"stopped"})");
  EXPECT_EQ(traffic.back(), "POST heartbeat");
  EXPECT_EQ(member(wallet.reports().back(), "phase"), "\"stopped\"");
}

// A front end that stops reading and then sends "quit", closes its input or is interrupted: the loop
// ends at once, with no error, the participant stopped and the wallet told.
class DesktopLoopStalledTest : public DesktopLoopTest {
 protected:
  void endWhileALineWaits(const std::function<void()>& end) {
    wallet.set([](WalletDouble& w) { w.desired = "running"; });
    run();
    send("start");
    ASSERT_TRUE(linesReach(3));
    ASSERT_TRUE(eventually([](WalletDouble& w) { return w.seen.size() >= 3; }));  // the report after "ready"
    outputStalls = true;
    // Requests up to here belong to the start. Exactly two may follow, the control update at this
    // index and the final report, so the poll behind the waiting line is shown not to run.
    const std::size_t seen = wallet.traffic().size();
    send("start");  // its line waits with no limit in sight; the poll behind it does not come
    // The end must come while the line is really waiting; sent earlier, it could be handled before
    // the write and the test would show nothing about a stalled output.
    ASSERT_TRUE(aLineWaits());
    end();
    ASSERT_TRUE(finish());
    EXPECT_EQ(stalledLines, 2);  // the waiting line, and the final one with its short wait of its own
    EXPECT_EQ(participant->stops, 1);
    auto traffic = wallet.traffic();
    ASSERT_EQ(traffic.size(), seen + 2);
    EXPECT_EQ(traffic[seen], R"(POST control {"desiredState":"stopped"})");
    EXPECT_EQ(member(wallet.reports().back(), "phase"), "\"stopped\"");
  }
};

TEST_F(DesktopLoopStalledTest, QuitEndsTheLoopWhileALineWaits) {
  endWhileALineWaits([this] { send("quit"); });
}

TEST_F(DesktopLoopStalledTest, TheEndOfInputEndsTheLoopWhileALineWaits) {
  endWhileALineWaits([this] { input.close(); });
}

TEST_F(DesktopLoopStalledTest, AnInterruptEndsTheLoopWhileALineWaits) {
  endWhileALineWaits([this] { context.cancel(); });
}

TEST_F(DesktopLoopTest, StartWithTheWalletUnreachableFailsWithinTheRequestLimit) {
  // Connections now fail, so the control update that "start" makes first cannot succeed and no
  // participant is started.
  server.reset();  // nothing listens on the origin any more
  run();
  send("start");
  ASSERT_TRUE(linesReach(3));
  EXPECT_EQ(summary(), (std::vector<std::string>{"stopped/stopped/", "connecting/running/",
                                                 "error/stopped/CONTROL_UNAVAILABLE"}));
  EXPECT_EQ(starts, 0);
  send("quit");
  // The wallet cannot be told of the stop either, yet that does not turn the loop's result into an
  // error.
  ASSERT_TRUE(finish());
}

}  // namespace
}  // namespace korva::desktop
