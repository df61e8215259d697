/*
 * Checks that a lock file admits one holder at a time, between processes as well as within one.
 * The test takes the lock itself, lets a helper program try the same path, and compares the word
 * it prints.
 */
#include <gtest/gtest.h>

#include "platform/file_lock.hpp"
#include "platform/process.hpp"
#include "platform/process_environment.hpp"
#include "platform/windows/utf8_of.hpp"
#include "support/temporary_directory.hpp"

namespace korva::platform {
namespace {

using testsupport::TemporaryDirectory;

// Returns the helper's whole output, or an empty string if it could not be launched, which matches
// neither expected answer.
std::string tryLockElsewhere(const Path& lock, const Path& directory) {
  auto self = ownExecutable();
  EXPECT_TRUE(self);
  auto process = launch({.executable = self->parent_path() / "korva_test_child.exe",
                         .arguments = {"trylock", test::utf8Of(lock)}, .workingDirectory = directory,
                         .environment = environmentEntries()});
  EXPECT_TRUE(process);
  if (!process) return {};
  std::string output;
  char buffer[256];
  for (;;) {
    auto count = (*process)->readOutput(buffer);
    if (!count || *count == 0) break;
    output.append(buffer, *count);
  }
  // Waits only after the output has ended, so the helper cannot be stuck on a full pipe.
  EXPECT_TRUE((*process)->wait(Context::background()));
  return output;
}

TEST(WindowsFileLock, OneHolderAtATimeAcrossProcesses) {
  TemporaryDirectory scratch;
  const Path lock = scratch / "run.lock";
  {
    auto held = lockExclusive(lock);
    ASSERT_TRUE(held) << held.error().text();
    EXPECT_EQ(tryLockElsewhere(lock, scratch.path()), "held\n");
    auto again = lockExclusive(lock);  // a second open in this process is a second holder too
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), kLockHeld);
  }
  // The holder went out of scope above, so the lock is free although its file still exists.
  EXPECT_EQ(tryLockElsewhere(lock, scratch.path()), "locked\n");
  auto info = examine(lock);
  ASSERT_TRUE(info);  // the file stays
  EXPECT_EQ(info->kind, FileKind::regular);
}

TEST(WindowsFileLock, ADirectoryIsNoLockFile) {
  TemporaryDirectory scratch;
  auto held = lockExclusive(scratch.path());
  ASSERT_FALSE(held);
  // The failure must differ from kLockHeld, or a caller could take a wrong path for a busy lock.
  EXPECT_NE(held.error(), kLockHeld);
}

}  // namespace
}  // namespace korva::platform
