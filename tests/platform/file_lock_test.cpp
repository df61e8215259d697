/*
 * Checks that lockExclusive grants a path to one holder at a time, in this process and across
 * processes, and that the hold ends with its object or with the holder's death. The other process
 * is the probe program in its lock mode, whose first output line tells the outcome. A test that
 * needs that hold to last keeps the returned Process and ends it itself.
 */
#include "platform/file_lock.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>

#include "platform/process.hpp"
#include "platform/process_environment.hpp"
#include "platform/scratch.hpp"

namespace korva::platform {
namespace {

using namespace std::chrono_literals;

// What `probe lock <path> [hold]` said: "locked" or the lock's error; with hold, the first line only,
// and the probe keeps the lock until it is ended.
struct LockingProbe {
  std::unique_ptr<Process> process;
  std::string said;
};

LockingProbe lockElsewhere(const Path& path, bool hold) {
  std::vector<std::string> arguments{"lock", path.string()};
  if (hold) arguments.push_back("hold");
  auto process = launch({.executable = KORVA_LAUNCH_PROBE, .arguments = arguments, .workingDirectory = {},
                         .environment = environmentEntries()});
  EXPECT_TRUE(process);
  // EXPECT records the failure but goes on, and ASSERT cannot be used in a function that returns a
  // value, so a failed launch leaves here with a null process and empty text.
  if (!process) return {};
  std::string said;
  std::array<char, 256> buffer{};
  // One read may bring only part of the line. End of output or a read error also stops the loop,
  // and the partial text then fails the caller's comparison.
  while (!said.ends_with("\n")) {
    auto count = (*process)->readOutput(buffer);
    if (!count || *count == 0) break;
    said.append(buffer.data(), *count);
  }
  return {std::move(*process), said};
}

TEST(FileLock, IsExclusiveAgainstThisAndOtherProcesses) {
  testsupport::TemporaryDirectory directory;
  const Path path = directory / "run.lock";
  auto lock = lockExclusive(path);
  ASSERT_TRUE(lock) << lock.error().text();
  EXPECT_EQ(test::modeOf(path), 0600u);

  auto again = lockExclusive(path);
  ASSERT_FALSE(again) << "a second open in the same process must not share the lock";
  EXPECT_EQ(again.error().text(), kLockHeld);
  EXPECT_EQ(lockElsewhere(path, false).said, std::string(kLockHeld) + "\n");

  lock->reset();
  EXPECT_TRUE(lockExclusive(path)) << "released with its object";
}

TEST(FileLock, EndsWithAHolderThatIsKilled) {
  testsupport::TemporaryDirectory directory;
  const Path path = directory / "run.lock";
  auto holder = lockElsewhere(path, true);
  ASSERT_EQ(holder.said, "locked\n");
  EXPECT_FALSE(lockExclusive(path));
  ASSERT_TRUE(holder.process->terminate());
  // The kernel drops the lock only as the process ends, so an attempt made before this wait
  // returns could still find it held.
  ASSERT_TRUE(holder.process->wait(Context::background().withTimeout(60s)));
  EXPECT_TRUE(lockExclusive(path));
}

TEST(FileLock, DoesNotLeakIntoALaunchedProgram) {
  testsupport::TemporaryDirectory directory;
  const Path path = directory / "run.lock";
  auto lock = lockExclusive(path);
  ASSERT_TRUE(lock);
  // The silent mode closes its outputs and sleeps, so it is still running when the lock is reset
  // below; an inherited descriptor would keep the lock taken.
  auto program = launch({.executable = KORVA_LAUNCH_PROBE, .arguments = {"silent"}, .workingDirectory = {},
                         .environment = {}});
  ASSERT_TRUE(program);
  lock->reset();
  EXPECT_TRUE(lockExclusive(path)) << "the running program holds no copy of the lock";
}

TEST(FileLock, RefusesALinkAndKeepsAnExistingFilesMode) {
  testsupport::TemporaryDirectory directory;
  test::writePlain(directory / "target", "", 0600);
  std::filesystem::create_symlink(directory / "target", directory / "run.lock");
  EXPECT_FALSE(lockExclusive(directory / "run.lock"));

  // 0640 differs from the 0600 a new lock file gets, so a mode set again on an existing file would
  // show.
  test::writePlain(directory / "existing.lock", "kept", 0640);
  ASSERT_TRUE(lockExclusive(directory / "existing.lock"));
  EXPECT_EQ(test::modeOf(directory / "existing.lock"), 0640u);
  EXPECT_EQ(testsupport::readText(directory / "existing.lock"), "kept");
}

}  // namespace
}  // namespace korva::platform
