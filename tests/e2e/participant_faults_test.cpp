// The participant misbehaving under one console run: each fault shows on the wallet's reports as the
// loop's rules say, "stopped" from the wallet always ends whatever the participant left running, and
// the same run goes on to the next case.
#include "e2e/fault_fixture.hpp"

namespace korva::e2e {
namespace {

class ParticipantFaults : public FaultEndToEnd {};

TEST_F(ParticipantFaults, EachFaultIsReportedAndStoppedWithNothingLeftRunning) {
  constexpr std::size_t kLogCap = 8 * 1024 * 1024;
  struct Case {
    std::string name;
    std::string control;  // the substitute's control file for this start
    std::string phase;    // the report the fault shows
    std::string code;
    bool helper = false;  // the substitute forks a helper that must end with it
  };
  const std::vector<Case> cases = {
      {"crash", R"({"blockTimeMs":0,"exitCode":3,"exitAfterMs":1500})", "error", "NODE_EXITED"},
      {"hang", R"({"blockTimeMs":0,"hang":true})", "syncing", "absent"},
      {"10 MiB flood", R"({"blockTimeMs":0,"printBytes":10485760})", "ready", "absent"},
      {"history limit", R"({"blockTimeMs":0,"print":["PARTICIPANT_HISTO","RY_LIMIT\n"],"printPauseMs":100})", "error",
       "PARTICIPANT_HISTORY_LIMIT"},
      {"ignores termination", R"({"blockTimeMs":0,"ignoreSigterm":true})", "ready", "absent"},
      {"spawns a helper that ignores termination", R"({"blockTimeMs":0,"ignoreSigterm":true,"spawnChild":true})",
       "ready", "absent", true},
  };
  auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  ASSERT_TRUE(run->waitLines(1)) << run->errors();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(directory() / "substitute-child.pid");
    control(c.control);
    const std::size_t from = reports().size();
    setDesired("running");
    auto shown = waitReport(phaseIs(c.phase, c.code), from);
    ASSERT_TRUE(shown) << run->errors() << readText(directory() / "node.log").substr(0, 2000);
    std::vector<pid_t> helpers;
    if (c.helper) {
      auto helper = helperPid();
      ASSERT_TRUE(helper);
      EXPECT_TRUE(alive(*helper));
      helpers.push_back(*helper);
    }
    if (c.name == "10 MiB flood") {
      // The first 8 MiB of the output, then nothing; the flood never slowed the participant down.
      const std::string log = readText(directory() / "node.log");
      EXPECT_EQ(log.size(), kLogCap);
      EXPECT_EQ(log.substr(0, 64), std::string(63, 'x') + "\n");
    }
    setDesired("stopped");
    ASSERT_TRUE(waitReport(phaseIs("stopped"), *shown + 1)) << run->errors();
    EXPECT_TRUE(waitParticipantGone(helpers)) << "the participant or its helper outlived stop";
    EXPECT_FALSE(run->wait(0ms)) << run->errors();
  }
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait(), 0);
  EXPECT_EQ(run->errors(), "");
  EXPECT_TRUE(waitNothingRunning());
  expectPairingIntact();
}

}  // namespace
}  // namespace korva::e2e
