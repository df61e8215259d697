// The companion itself meeting trouble: killed outright in the middle of a poll, signalled while it
// stores a manifest upgrade, started twice at once on one directory, a full disk under its files,
// and a process limit that refuses its threads.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "e2e/fault_fixture.hpp"
#include "support/other_user.hpp"

namespace korva::e2e {
namespace {

class CompanionFaults : public FaultEndToEnd {};

TEST_F(CompanionFaults, KilledOutrightMidPollTakesTheParticipantAndItsHelperWithIt) {
  control(R"({"blockTimeMs":0,"ignoreSigterm":true,"spawnChild":true})");
  setDesired("running");
  auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  ASSERT_TRUE(waitReport(phaseIs("ready"))) << run->errors() << readText(directory() / "node.log");
  auto helper = helperPid();
  ASSERT_TRUE(helper);
  ASSERT_FALSE(processesNaming(directory() / "participant.yml").empty());
  // Every answer of the participant now takes 3 s, and the substitute says so in node.log as each wait
  // begins: the companion is killed inside a poll, waiting on its participant.
  control(R"({"blockTimeMs":0,"ignoreSigterm":true,"spawnChild":true,"delayMs":3000})");
  ASSERT_TRUE(testsupport::eventually(
      [&] { return readText(directory() / "node.log").find(" held back 3000 ms\n") != std::string::npos; }))
      << run->errors();
  run->signal(SIGKILL);
  auto gone = waitNothingRunning({*helper});
  ASSERT_TRUE(gone) << "the participant, its helper or the keeper outlived the companion";
  // The promise is "within a second"; on a loaded machine the test only insists on "eventually" and
  // tells the time it measured.
  RecordProperty("participant_and_helper_gone_ms", static_cast<int>(gone->count()));
  std::printf("participant, helper and keeper gone %lld ms after SIGKILL\n", static_cast<long long>(gone->count()));
  EXPECT_EQ(run->wait(), 128 + SIGKILL);
  expectPairingIntact();
  expectNoPendingFiles();

  // The lock died with the process: the next run starts and supervises again.
  control(R"({"blockTimeMs":0})");
  const std::size_t before = reports().size();
  auto next = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  ASSERT_TRUE(next->waitLines(1)) << next->errors();
  EXPECT_TRUE(waitReport(phaseIs("ready"), before)) << next->errors();
  next->signal(SIGINT);
  EXPECT_EQ(next->wait(), 0) << next->errors();
}

TEST_F(CompanionFaults, ASignalDuringAManifestUpgradeLeavesTheOldOrTheNewFileNeverATornOne) {
  const std::string old = pairingBefore;
  auto forked = admin(adminPort, "PUT", "/admin/monetary-fork", R"({"activationPin":100})");
  ASSERT_EQ(forked.status, 200) << forked.body;
  auto restoreOld = [&] {
    std::ofstream(directory() / "pairing.json", std::ios::binary | std::ios::trunc) << old;
  };
  // Signals at spread-out moments of the start: before, during and after the refresh stores the upgrade.
  std::vector<std::string> seen;
  for (int signal : {SIGTERM, SIGKILL}) {
    for (int delay : {0, 2, 5, 10, 15, 20, 30, 40, 60, 80, 120, 160}) {
      SCOPED_TRACE(std::to_string(signal) + " after " + std::to_string(delay) + " ms");
      restoreOld();
      auto run = session(runArguments(brokenParticipant()));
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      run->signal(signal);
      auto status = run->wait();
      ASSERT_TRUE(status);
      seen.push_back(readText(directory() / "pairing.json"));
      if (signal == SIGTERM) {
        // Caught, the start ends cleanly, interrupted at its refresh or in the loop. Only a signal that
        // comes before the program could take it over (in its first milliseconds) ends it outright,
        // and then nothing has been written yet.
        const std::string errors = run->errors();
        EXPECT_TRUE((*status == 0 && errors.empty()) ||
                    (*status == 1 && errors == "Korva Vesk: companion endpoint unavailable\n") ||
                    (*status == 128 + SIGTERM && seen.back() == old))
            << *status << " " << errors;
        expectNoPendingFiles();
      }
      for (const auto& entry : fs::directory_iterator(directory())) {
        if (entry.path().filename().string().find(".pending-") != std::string::npos) fs::remove(entry.path());
      }
    }
  }
  // An uninterrupted start stores the upgrade once.
  restoreOld();
  auto run = session(runArguments(brokenParticipant()));
  ASSERT_TRUE(run->waitLines(1)) << run->errors();
  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0);
  const std::string upgraded = readText(directory() / "pairing.json");
  ASSERT_NE(upgraded, old);
  EXPECT_NE(upgraded.find("\"monetaryFork\""), std::string::npos);
  std::size_t kept = 0;
  for (const auto& content : seen) {
    EXPECT_TRUE(content == old || content == upgraded) << content;
    kept += content == old ? 1 : 0;
  }
  std::printf("interrupted starts: %zu kept the old pairing.json, %zu stored the upgrade\n", kept, seen.size() - kept);
}

TEST_F(CompanionFaults, TwoRunsStartedAtOnceOnOneDirectoryLeaveExactlyOneRunning) {
  struct Case {
    bool firstDesktop;
    bool secondDesktop;
  };
  const std::vector<Case> cases = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (int round = 0; round < 3; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(round) + (c.firstDesktop ? " desktop" : " console") +
                   (c.secondDesktop ? " / desktop" : " / console"));
      std::array<std::unique_ptr<Session>, 2> runs{session(runArguments(brokenParticipant(), c.firstDesktop)),
                                                   session(runArguments(brokenParticipant(), c.secondDesktop))};
      // The loser ends at once; the winner runs on.
      const std::optional<std::size_t> loser = testsupport::eventuallyValue([&]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < 2; ++i) {
          if (runs[i]->wait(0ms)) return i;
        }
        return std::nullopt;
      });
      ASSERT_TRUE(loser);
      auto& lost = *runs[*loser];
      auto& won = *runs[1 - *loser];
      EXPECT_EQ(lost.wait(), 1);
      EXPECT_EQ(lost.errors(), "Korva Vesk: this companion directory is already running\n");
      EXPECT_TRUE(lost.lines().empty());
      ASSERT_TRUE(won.waitLines(1)) << won.errors();
      EXPECT_FALSE(won.wait(0ms));
      won.signal(SIGINT);
      EXPECT_EQ(won.wait(), 0) << won.errors();
    }
  }
  expectPairingIntact();
}

// The companion directory on a small file system of its own, filled up on purpose.
class FullDisk : public FaultEndToEnd {
 protected:
  void SetUp() override {
    FaultEndToEnd::SetUp();
    if (HasFatalFailure()) return;
    const fs::path paired = work.path() / "paired";
    fs::rename(directory(), paired);
    fs::create_directory(directory());
    if (::mount("tmpfs", directory().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0) {
      const int error = errno;
      fs::remove(directory());
      fs::rename(paired, directory());
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(error)
                   << "); the full-disk cases need root with the right to mount";
    }
    mounted = true;
    fs::copy_file(paired / "pairing.json", directory() / "pairing.json");
    fs::permissions(directory() / "pairing.json", fs::perms::owner_read | fs::perms::owner_write);
  }

  void TearDown() override {
    if (mounted) ::umount2(directory().c_str(), MNT_DETACH);
  }

  // Takes every free byte of the file system.
  void fill() {
    std::FILE* filler = std::fopen((directory() / "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    // Whatever a page could not take, a byte might.
    while (std::fwrite("f", 1, 1, filler) == 1) {
    }
    std::fclose(filler);
  }
  void unfill() { fs::remove(directory() / "filler"); }

  bool mounted = false;
};

TEST_F(FullDisk, AFailedWriteStartsNothingTearsNothingAndTheNextStartWorks) {
  setDesired("stopped");
  auto run = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  ASSERT_TRUE(run->waitLines(1)) << run->errors();
  auto cycle = [&](const std::function<bool(const Record&)>& shown) {
    const std::size_t from = reports().size();
    setDesired("running");
    auto at = waitReport(shown, from);
    EXPECT_TRUE(at) << run->errors();
    setDesired("stopped");
    EXPECT_TRUE(waitReport(phaseIs("stopped"), at ? *at + 1 : from));
    EXPECT_TRUE(waitParticipantGone());
  };

  // identity.json cannot be written: no start, and no identity file, whole or partial.
  control(R"({"blockTimeMs":0})");
  fill();
  cycle(phaseIs("error", "NODE_START_FAILED"));
  EXPECT_FALSE(fs::exists(directory() / "identity.json"));
  expectNoPendingFiles();
  unfill();

  // A normal start makes the identity, the configuration and the participant's key.
  cycle(phaseIs("ready"));
  const std::string identity = readText(directory() / "identity.json");
  const std::string configuration = readText(directory() / "participant.yml");
  ASSERT_FALSE(identity.empty());
  ASSERT_FALSE(configuration.empty());

  // participant.yml cannot be rewritten: no start, and the old one stays whole.
  fill();
  cycle(phaseIs("error", "NODE_START_FAILED"));
  EXPECT_EQ(readText(directory() / "participant.yml"), configuration);
  EXPECT_EQ(readText(directory() / "identity.json"), identity);
  expectNoPendingFiles();
  unfill();

  // node.log fills the disk: the participant runs on unhindered and nobody is told.
  control(R"({"blockTimeMs":0,"printBytes":2097152})");
  cycle(phaseIs("ready"));
  const std::string log = readText(directory() / "node.log");
  EXPECT_LT(log.size(), 2097152u);
  EXPECT_EQ(log.substr(0, 64), std::string(63, 'x') + "\n");

  EXPECT_EQ(readText(directory() / "identity.json"), identity);
  expectPairingIntact();
  EXPECT_FALSE(run->wait(0ms));
  run->signal(SIGINT);
  EXPECT_EQ(run->wait(), 0) << run->errors();
  EXPECT_EQ(run->errors(), "");

  // pairing.json cannot take a manifest upgrade: the start ends with the system's error and the old
  // pairing stays; with space again the next start stores the upgrade.
  ASSERT_EQ(admin(adminPort, "PUT", "/admin/monetary-fork", R"({"activationPin":100})").status, 200);
  fs::remove(directory() / "node.log");
  fill();
  Outcome refused = companion(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_TRUE(refused.err.starts_with("Korva Vesk: ") && refused.err.ends_with(": no space left on device\n"))
      << refused.err;
  EXPECT_EQ(refused.out, "");
  expectPairingIntact();
  expectNoPendingFiles();
  unfill();
  auto upgraded = session(runArguments(SUBSTITUTE_PARTICIPANT_BIN));
  ASSERT_TRUE(upgraded->waitLines(1)) << upgraded->errors();
  upgraded->signal(SIGINT);
  EXPECT_EQ(upgraded->wait(), 0) << upgraded->errors();
  EXPECT_NE(readText(directory() / "pairing.json").find("\"monetaryFork\""), std::string::npos);
}

// A process limit (a unit's TasksMax, `prlimit --nproc`) that refuses a thread or a process ends a
// start, or a task, never the companion: every run goes on to the interrupt, ends with status 0 and
// sends its final report. Root is never held to the limit, so the companion runs as a user of its own;
// the limits range from one task more than `run` needs before its loop (the main thread and the
// signal watcher) to one more than a ready participant needs, so that each thread and process the
// companion makes meets the limit in one case or another: the I/O thread, the keeper and the
// participant, the copier and the watcher, and a relay dial's lookup.
TEST_F(CompanionFaults, AThreadOrProcessTheSystemRefusesNeverEndsTheCompanion) {
  // A user of its own: the limit counts every process of the user, so another test's programs run as
  // the tests' other user must not use up its tasks.
  const auto user = testsupport::otherUser("korva-limited");
  if (!user) GTEST_SKIP() << "a process limit binds only a user other than root: " << user.error().text();
  control(R"({"blockTimeMs":0})");
  // The user owns the companion directory and can reach it, the wallet's CA and the programs.
  fs::permissions(work.path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(state, fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(wallet->caFile(), fs::perms::others_read, fs::perm_options::add);
  ASSERT_EQ(::chown(directory().c_str(), user->uid, user->gid), 0);
  for (const auto& entry : fs::recursive_directory_iterator(directory())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user->uid, user->gid), 0) << entry.path();
  }
  setDesired("running");
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's runtime keeps a thread of its own in every process it instruments.
  constexpr int kRuntimeTasks = 1;
#else
  constexpr int kRuntimeTasks = 0;
#endif
  for (const int companionTasks : {2, 3, 4, 5, 6, 7, 8}) {
    const int limit = companionTasks + kRuntimeTasks;
    SCOPED_TRACE("at most " + std::to_string(limit) + " tasks");
    const std::size_t before = reports().size();
    testsupport::SessionSpec spec = testsupport::asUser(
        *user, {.executable = KORVAVESK_QUICK_BIN,
                .arguments = {"run", "--data-dir", directory().string(), "--node-binary", SUBSTITUTE_PARTICIPANT_BIN},
                .extraEnvironment = environment(),
                .workingDirectory = work.path()});
    spec.arguments.insert(spec.arguments.begin(), {"--nproc=" + std::to_string(limit), "--", "/usr/bin/setpriv"});
    spec.executable = "/usr/bin/prlimit";
    Session run(spec);
    // A start that failed, or a participant ready: its bootstrap peer came through the bridge.
    ASSERT_TRUE(waitReport(
        [](const auto& r) {
          return text(r, "phase") == "error" || text(r, "phase") == "ready";
        },
        before))
        << run.errors();
    run.signal(SIGINT);
    EXPECT_EQ(run.wait(), 0) << run.errors();
    EXPECT_EQ(text(reports().back(), "phase"), "stopped") << "the final report";
    EXPECT_TRUE(waitNothingRunning());
  }
}

}  // namespace
}  // namespace korva::e2e
