/*
 * Tries replacePrivateFile on different kinds of target in a scratch directory: a missing or
 * private file ends up holding the new text with mode 0600, while the other kinds tried here are
 * refused and stay as they were. The later tests make the open, the rename or the write fail and
 * check the error text, which names the step and the pending file. Success, refusal and failure
 * alike must leave no pending file beside the target. Tests that need access lists, another owner
 * or the immutable flag skip themselves where the system does not allow it.
 */
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/scratch.hpp"
#include "storage/private_files.hpp"

namespace korva::storage {
namespace {

namespace fs = std::filesystem;
using testsupport::readText;
using test::modeOf;
using test::writePlain;

// Lists the directory's own entries, not those of its subdirectories, so it finds a pending file
// only next to its target. The iterator throws if the directory is missing.
std::vector<std::string> pendingNames(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".pending-") != std::string::npos) names.push_back(name);
  }
  return names;
}

class ReplacePrivateFileTest : public ::testing::Test {
 protected:
  // The path must lie directly in scratch, since that is where leftovers are looked for. A failed
  // ASSERT here ends this helper, not the test that called it.
  void expectRefused(const fs::path& path) {
    const Status replaced = replacePrivateFile(path, "new");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), kRefusingReplacement);
    EXPECT_TRUE(pendingNames(scratch.path()).empty());
  }

  testsupport::TemporaryDirectory scratch;
  // Built from scratch, which must stay declared above it: members are initialised in the order of
  // declaration.
  const fs::path target = scratch / "pairing.json";
};

TEST_F(ReplacePrivateFileTest, CreatesAMissingTarget) {
  const Status replaced = replacePrivateFile(target, "first");
  ASSERT_TRUE(replaced) << replaced.error().text();
  EXPECT_EQ(readText(target), "first");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_TRUE(pendingNames(scratch.path()).empty());
}

TEST_F(ReplacePrivateFileTest, ReplacesAPrivateTarget) {
  // The old text is 1000 bytes and the new one 3, so writing over it without cutting it off would
  // show. Mode 0400 shows that the result gets 0600 rather than the old file's mode.
  writePlain(target, std::string(1000, 'o'), 0400);
  const Status replaced = replacePrivateFile(target, "new");
  ASSERT_TRUE(replaced) << replaced.error().text();
  EXPECT_EQ(readText(target), "new");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_TRUE(pendingNames(scratch.path()).empty());
}

TEST_F(ReplacePrivateFileTest, RefusesATargetThatIsNotAPrivateRegularFile) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"group-readable", [](const fs::path& path) { writePlain(path, "old", 0640); }},
      {"directory", [](const fs::path& path) { fs::create_directory(path); }},
      {"pipe", [](const fs::path& path) { test::makePipe(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = scratch / c.name;
    c.make(path);
    // Reads the state without opening the file or following a link; opening a pipe that has no
    // other end could block the test.
    const auto before = fs::symlink_status(path);
    expectRefused(path);
    EXPECT_EQ(fs::symlink_status(path).type(), before.type());
    EXPECT_EQ(fs::symlink_status(path).permissions(), before.permissions());
  }
  EXPECT_EQ(readText(scratch / "group-readable"), "old");
  EXPECT_TRUE(fs::is_empty(scratch / "directory"));
}

TEST_F(ReplacePrivateFileTest, RefusesALinkAndLeavesItsTargetAlone) {
  writePlain(scratch / "private", "old", 0600);
  fs::create_symlink(scratch / "private", target);
  expectRefused(target);
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_EQ(readText(scratch / "private"), "old");
}

TEST_F(ReplacePrivateFileTest, RefusesATargetWithAnAccessListEntryForAnotherUser) {
  writePlain(target, "old", 0600);
  if (!test::addAclEntry(target, "u:nobody:r")) GTEST_SKIP() << "setfacl or access lists are not supported here";
  expectRefused(target);
  EXPECT_EQ(readText(target), "old");
}

TEST_F(ReplacePrivateFileTest, RefusesATargetOfAnotherUser) {
  writePlain(target, "old", 0600);
  if (!test::giveToNobody(target)) GTEST_SKIP() << "giving a file to another user needs root";
  expectRefused(target);
  EXPECT_EQ(readText(target), "old");
  EXPECT_EQ(test::ownerOf(target), test::kNobody);
}

TEST_F(ReplacePrivateFileTest, AMissingDirectoryIsTheSystemsNotFound) {
  const auto path = scratch / "missing" / "pairing.json";
  const Status replaced = replacePrivateFile(path, "new");
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(replaced.error().notFound());
  // The end of the pending name is not known here, so the text is checked only up to ".pending-"
  // and from the last colon on.
  const std::string prefix = "open " + path.string() + ".pending-";
  EXPECT_EQ(replaced.error().text().substr(0, prefix.size()), prefix);
  EXPECT_TRUE(replaced.error().text().ends_with(": no such file or directory"));
  EXPECT_FALSE(fs::exists(scratch / "missing"));
}

TEST_F(ReplacePrivateFileTest, AFailedRenameLeavesTheTargetAndRemovesThePendingFile) {
  writePlain(target, "old", 0600);
  if (!test::setImmutable(target, true)) GTEST_SKIP() << "marking a file immutable needs root and ext2/3/4 or alike";
  const Status replaced = replacePrivateFile(target, "new");
  // Cleared before the first assertion, because a failed one returns at once and an immutable file
  // would keep the scratch directory from being removed.
  test::setImmutable(target, false);
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(replaced.error().text().starts_with("rename " + target.string() + ".pending-"));
  EXPECT_TRUE(replaced.error().text().ends_with(" " + target.string() + ": operation not permitted"));
  EXPECT_EQ(readText(target), "old");
  EXPECT_TRUE(pendingNames(scratch.path()).empty());
}

// A write that fails halfway, through the file size limit, leaves a half-written pending file
// that must go. The limit holds for the whole process, so the replacement runs in a child.
TEST_F(ReplacePrivateFileTest, AFailedWriteLeavesTheTargetAndRemovesThePendingFile) {
  writePlain(target, "old", 0600);
  const auto attempt = [this] {
    ::signal(SIGXFSZ, SIG_IGN);
    // Of the 64 bytes at most 16 fit, and the write after that fails. SIGXFSZ is ignored because
    // its default action would kill the child before the error could be returned.
    const rlimit limit{.rlim_cur = 16, .rlim_max = 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const Status replaced = replacePrivateFile(target, std::string(64, 'n'));
    if (replaced) {
      // A failed expectation in the child would not count in the parent, so the child prints what
      // went wrong and tells the result by its exit code.
      std::fputs("the replacement passed\n", stderr);
    } else if (!replaced.error().text().starts_with("write " + target.string() + ".pending-") ||
               !replaced.error().text().ends_with(": file too large")) {
      std::fprintf(stderr, "unexpected error: %s\n", replaced.error().text().c_str());
    } else if (readText(target) != "old") {
      std::fputs("the target changed\n", stderr);
    } else if (!pendingNames(scratch.path()).empty()) {
      std::fputs("a pending file is left\n", stderr);
    } else {
      // Leaves without destroying the fixture, so the child does not remove the scratch directory,
      // which after a plain fork is the parent's too.
      std::exit(0);
    }
    std::exit(1);
  };
  EXPECT_EXIT(attempt(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korva::storage
