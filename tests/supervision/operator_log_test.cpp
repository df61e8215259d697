// The operator's log: its time stamps, its lines told on a change only, the participant's end told
// once, and nothing at all when off.
#include <gtest/gtest.h>

#include <functional>

#include "supervision/logged_actions.hpp"
#include "supervision/operator_log.hpp"
#include "supervision/fake_participant.hpp"

namespace korva::supervision {
namespace {

using namespace std::chrono;

// Takes the calendar parts as UTC: sys_days counts whole days from 1970-01-01 and the clock parts
// are added as plain durations. at(1970, 1, 1, 0, 0, 0) is therefore zero seconds since the epoch,
// and an hour of 24 would roll over into the next day rather than be refused.
sys_seconds at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

TEST(OperatorLogTime, IsRfc3339InUtcWithWholeSeconds) {
  // The rows cover the epoch itself, a leap day, and a time whose one-digit parts must be padded:
  // 9, 5 and 7 become 09:05:07.
  const struct {
    system_clock::time_point time;
    std::string text;
  } cases[] = {
      {at(2026, 12, 17, 21, 30, 0), "2026-12-17T21:30:00Z"},
      {at(1970, 1, 1, 0, 0, 0), "1970-01-01T00:00:00Z"},
      {at(2028, 2, 29, 23, 59, 59) + milliseconds(999), "2028-02-29T23:59:59Z"},  // truncated, not rounded
      {at(2000, 3, 1, 9, 5, 7), "2000-03-01T09:05:07Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339(c.time), c.text);
}

// Gives each test a log that writes into a vector and a clock that stands still, so whole lines
// can be compared, stamp and line feed included.
class OperatorLogTest : public ::testing::Test {
 protected:
  // Declared before the log because the log's sink refers to it: members are destroyed in reverse
  // order, so the vector outlives the log.
  std::vector<std::string> lines;
  // The sink is handed a view, and emplace_back turns it into a string of its own, so the line can
  // still be compared after the call.
  OperatorLog log{[this](std::string_view line) { lines.emplace_back(line); },
                  [] { return system_clock::time_point(at(2026, 12, 17, 21, 30, 0)); }};
};

// Nine calls give seven lines: the second "running" and the second "ready" are silent.
TEST_F(OperatorLogTest, TellsAStateOrPhaseOnlyWhenItChanges) {
  log.desiredState("running");
  log.desiredState("running");
  // The arguments are the phase, the error code, the head as text and the peer count; an empty
  // code adds nothing to the line.
  log.phase("syncing", "", std::string("0"), 0);
  // A single peer is told as "1 peer", any other count here as "peers".
  log.phase("ready", "", std::string("17"), 1);
  log.phase("ready", "", std::string("18"), 4);  // the head moves on: no change of phase
  // Without a head the line ends after the error code, and the peer count is left out with it.
  log.phase("error", "NODE_EXITED", std::nullopt, 0);
  // The phase is the same as before but the code is not, and that counts as a change.
  log.phase("error", "NODE_START_FAILED", std::nullopt, 0);
  log.desiredState("stopped");
  log.phase("stopped", "", std::nullopt, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "2026-12-17T21:30:00Z desired state running\n",
                       "2026-12-17T21:30:00Z phase syncing, head 0, 0 peers\n",
                       "2026-12-17T21:30:00Z phase ready, head 17, 1 peer\n",
                       "2026-12-17T21:30:00Z phase error NODE_EXITED\n",
                       "2026-12-17T21:30:00Z phase error NODE_START_FAILED\n",
                       "2026-12-17T21:30:00Z desired state stopped\n",
                       "2026-12-17T21:30:00Z phase stopped\n",
                   }));
}

// The end can be noticed through exited() or brought about by stop(); whichever call comes first
// decides the word in the log, and later calls add no line.
TEST_F(OperatorLogTest, AParticipantsEndIsToldOnceWhicheverWayItComes) {
  auto fake = std::make_shared<looptest::FakeParticipant>();
  // The action returns the same fake at every start, so the second start below wraps a participant
  // whose hasExited is still true.
  StartAction start = loggedStart([&](const Context&) -> Result<std::shared_ptr<participant::Participant>> { return fake; },
                                  log);
  auto started = start(Context::background());
  ASSERT_TRUE(started);
  EXPECT_FALSE((*started)->exited());
  fake->hasExited = true;
  EXPECT_TRUE((*started)->exited());
  // Asking again must still answer true, but must not tell the exit a second time.
  EXPECT_TRUE((*started)->exited());
  (*started)->stop();  // the desktop loop stops what has exited: still one end
  // The wrapper passes stop() on to the participant even though the exit was told and no line
  // follows.
  EXPECT_EQ(fake->stops, 1);

  // A new start has its own memory of whether the end was told. Here stop() comes before any
  // exited(), so the line says "stopped" although the fake counts as exited, and the second stop()
  // is silent.
  auto again = start(Context::background());
  (*again)->stop();
  (*again)->stop();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "2026-12-17T21:30:00Z participant started\n",
                       "2026-12-17T21:30:00Z participant exited\n",
                       "2026-12-17T21:30:00Z participant started\n",
                       "2026-12-17T21:30:00Z participant stopped\n",
                   }));
}

// The text given to fail() ends up behind the log's own prefix, and the failure itself still
// reaches the caller.
TEST_F(OperatorLogTest, StartAndSignFailuresAreToldWithTheirReasons) {
  StartAction start = loggedStart(
      [](const Context&) -> Result<std::shared_ptr<participant::Participant>> {
        return fail("could not start the participant binary");
      },
      log);
  EXPECT_FALSE(start(Context::background()));
  // An empty challenge is enough, since the sign action below ignores its arguments.
  const RewardChallenge challenge{};
  int signs = 0;
  SignAction sign = loggedSign(
      [&](const RewardChallenge&, const participant::NodeStatus&) -> Result<RewardHeartbeatProof> {
        // The counter makes the first call succeed and the second one fail.
        if (++signs == 1) return RewardHeartbeatProof{};
        return fail("reward challenge expired");
      },
      log);
  // The head in the line comes from the status passed in: the proof returned here is empty and
  // could not supply 42.
  EXPECT_TRUE(sign(challenge, looptest::healthyStatus("42")));
  EXPECT_FALSE(sign(challenge, looptest::healthyStatus("43")));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "2026-12-17T21:30:00Z participant start failed: could not start the participant binary\n",
                       "2026-12-17T21:30:00Z reward heartbeat signed at head 42\n",
                       "2026-12-17T21:30:00Z reward heartbeat not signed: reward challenge expired\n",
                   }));
}

// What a participant or the wallet sends never reaches the log as it is: the head only as a number,
// everything else escaped, so that every line stays one line of printable text.
TEST(OperatorLogOutsideText, StaysOnItsOwnLineAsPrintableText) {
  // Each row makes one call on the log; `line` is the expected text without the stamp and the line
  // feed, which the loop adds.
  const struct Case {
    std::string name;
    std::function<void(const OperatorLog&)> tell;
    std::string line;
  } cases[] = {
      {"a head that forges a line", [](const OperatorLog& log) {
         // The head is dropped as a whole, not cut down to its leading 7, and the peer count goes
         // with it.
         log.phase("syncing", "", std::string("7\n2026-12-17T21:30:00Z participant stopped"), 1);
       }, "phase syncing"},
      {"a head with an escape sequence and a carriage return", [](const OperatorLog& log) {
         log.phase("syncing", "", std::string("\x1b[2J\r8"), 1);
       }, "phase syncing"},
      {"a head that is not decimal", [](const OperatorLog& log) { log.phase("ready", "", std::string("0x10"), 1); },
       "phase ready"},
      {"a head too large for a number", [](const OperatorLog& log) {
         // Thirty nines are far beyond 64 bits, whose largest unsigned value has 20 digits.
         log.phase("ready", "", std::string(30, '9'), 1);
       }, "phase ready"},
      {"a status that could not be read", [](const OperatorLog& log) { log.phase("syncing", "", std::string(), 0); },
       "phase syncing"},
      {"a negative peer count", [](const OperatorLog& log) { log.phase("syncing", "", std::string("3"), -1); },
       "phase syncing"},
      {"an error text with control characters", [](const OperatorLog& log) {
         // Line feed, carriage return and tab get their short escapes, other control bytes the \x
         // form.
         log.write("wallet exchange failed: a\nb\rc\x1b[31md\x7f\te");
       }, "wallet exchange failed: a\\nb\\rc\\x1b[31md\\x7f\\te"},
      {"invalid UTF-8 and a C1 control", [](const OperatorLog& log) {
         // The byte ff cannot occur in UTF-8 and is shown as a byte; c2 9b is a valid encoding of
         // the control U+009B and is shown as a code point; the accented letter stays as it is.
         // The literal is split because a hex escape would otherwise swallow the digit 2 that
         // follows.
         log.write("participant start failed: \xff\xc2\x9b" "2J caf\xc3\xa9");
       }, "participant start failed: \\xff\\u009b2J caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    // A new log for each row, or a phase equal to that of the row before would be taken as
    // unchanged and not told.
    const OperatorLog log{[&](std::string_view line) { lines.emplace_back(line); },
                          [] { return system_clock::time_point(at(2026, 12, 17, 21, 30, 0)); }};
    c.tell(log);
    EXPECT_EQ(lines, std::vector<std::string>{"2026-12-17T21:30:00Z " + c.line + "\n"});
  }
}

TEST(OperatorLogOff, WritesNothingAndLeavesTheActionsAsTheyAre) {
  // Constructed without a sink or a clock, the log is off, and the calls below must cope with
  // having neither.
  OperatorLog off;
  EXPECT_FALSE(off.on());
  off.write("shutting down");
  off.desiredState("running");
  off.phase("ready", "", std::string("1"), 1);
  auto fake = std::make_shared<looptest::FakeParticipant>();
  StartAction start = loggedStart([&](const Context&) -> Result<std::shared_ptr<participant::Participant>> { return fake; },
                                  off);
  auto started = start(Context::background());
  ASSERT_TRUE(started);
  EXPECT_EQ(started->get(), fake.get()) << "no wrapper when the log is off";
  // An empty action stays empty instead of being wrapped in a callable that would test as set.
  EXPECT_FALSE(loggedSign(SignAction{}, off));
}

}  // namespace
}  // namespace korva::supervision
