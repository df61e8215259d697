// The POSIX form of the two access operations: mode bits, owner and POSIX access lists.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/run_launch_probe.hpp"
#include "platform/platform.hpp"
#include "platform/scratch.hpp"

namespace korva::platform {
namespace {

using test::modeOf;
using test::writePlain;

// Gives each test its own temporary directory, together with helpers that examine an object and
// judge it in one step.
class PrivateAccessTest : public ::testing::Test {
 protected:
  // When examine fails, a default FileInfo is passed on, and privatePermissions must still answer
  // with an error; the test with a missing object relies on this.
  Status judge(const Path& path) {
    auto info = examine(path);
    return privatePermissions(path, info ? *info : FileInfo{});
  }

  // An empty want means that the object must be judged private; otherwise it is the exact error
  // expected.
  void expectJudged(const Path& path, std::string_view want) {
    const Status judged = judge(path);
    if (want.empty()) {
      EXPECT_TRUE(judged) << judged.error().text();
    } else {
      // Leaves only this helper when it fails, before error() is read from a Status that holds
      // none; the calling test goes on.
      ASSERT_FALSE(judged);
      EXPECT_EQ(judged.error(), want);
      EXPECT_EQ(judged.error().kind(), Error::Kind::fixed);
    }
  }

  testsupport::TemporaryDirectory scratch;
};

// Any group or other bit is enough for refusal, while the owner's own bits do not matter: 0640
// leaves 040 outside the owner's part and is refused, and 0000 leaves nothing and passes.
TEST_F(PrivateAccessTest, ModeBitsForAnyoneButTheOwnerAreRefused) {
  struct Case {
    unsigned mode;
    bool directory;
    std::string_view want;
  };
  const Case cases[] = {
      {0600, false, ""},          {0400, false, ""},          {0700, false, ""},          {0000, false, ""},
      {0640, false, kNotPrivate}, {0604, false, kNotPrivate}, {0610, false, kNotPrivate}, {0601, false, kNotPrivate},
      {0666, false, kNotPrivate}, {0700, true, ""},           {0750, true, kNotPrivate},  {0701, true, kNotPrivate},
  };
  for (const Case& c : cases) {
    // The mode appears in decimal in a failure message, so 0640 reads as 416.
    SCOPED_TRACE(std::to_string(c.mode) + (c.directory ? " directory" : " file"));
    const auto path = scratch / "object";
    // The cases share one name, and a directory cannot be created where the previous case left a
    // file.
    std::filesystem::remove(path);
    if (c.directory) {
      std::filesystem::create_directory(path);
      // Set separately because the mode a new directory gets depends on the umask.
      std::filesystem::permissions(path, std::filesystem::perms(c.mode));
    } else {
      writePlain(path, "", c.mode);
    }
    expectJudged(path, c.want);
  }
}

// On Linux a link's own mode reads as 0777, so it is refused although its target is 0600.
TEST_F(PrivateAccessTest, ALinkIsJudgedItselfNeverItsTarget) {
  writePlain(scratch / "private", "", 0600);
  std::filesystem::create_symlink(scratch / "private", scratch / "link");
  expectJudged(scratch / "link", kNotPrivate);
}

TEST_F(PrivateAccessTest, AnObjectThatCannotBeExaminedIsNotVerified) {
  expectJudged(scratch / "missing", kCannotVerifyPermissions);
}

TEST_F(PrivateAccessTest, AnotherOwnerIsRefusedWhateverTheMode) {
  writePlain(scratch / "foreign", "", 0600);
  // The mode is already 0600, so the refusal below can come only from the owner.
  if (!test::giveToNobody(scratch / "foreign")) GTEST_SKIP() << "giving a file to another user needs root";
  expectJudged(scratch / "foreign", kDifferentOwner);
  // Protection keeps the owner, so the object stays another's.
  ASSERT_TRUE(protectPrivatePath(scratch / "foreign", false));
  // Success from protectPrivatePath therefore does not prove that an object is private; it has to
  // be judged again.
  EXPECT_EQ(test::ownerOf(scratch / "foreign"), test::kNobody);
  expectJudged(scratch / "foreign", kDifferentOwner);
}

// The mode is set outright, not just masked: a file ends at 0600 and loses its execute bit, and a
// directory ends at 0700, so 0500 gains the owner's write bit.
TEST_F(PrivateAccessTest, ProtectNarrowsModeBits) {
  struct Case {
    const char* name;
    bool directory;
    unsigned before, after;
  };
  const Case cases[] = {
      {"open file", false, 0666, 0600},
      {"owner-only executable file", false, 0700, 0600},
      {"open directory", true, 0777, 0700},
      {"closed directory", true, 0500, 0700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = scratch / c.name;
    if (c.directory) {
      std::filesystem::create_directory(path);
      std::filesystem::permissions(path, std::filesystem::perms(c.before));
    } else {
      writePlain(path, "kept", c.before);
    }
    const Status protectedPath = protectPrivatePath(path, c.directory);
    ASSERT_TRUE(protectedPath) << protectedPath.error().text();
    EXPECT_EQ(modeOf(path), c.after);
    expectJudged(path, "");
    if (!c.directory) {
      // Protection must change access in place and leave the content alone.
      EXPECT_EQ(testsupport::readText(path), "kept");
    }
  }
}

// An object whose owner may not read it is still the owner's to protect. Root reads anything, so
// as root the check runs in the launch probe after it has become the unprivileged user "nobody".
TEST(ProtectPrivatePath, ReachesObjectsItsOwnerCannotRead) {
  EXPECT_EQ(test::runLaunchProbe({"protect-unreadable"}), 0)
      << "10 and 11: the probe could not set itself up; otherwise failed cases";
}

TEST_F(PrivateAccessTest, ProtectRemovesAccessListEntries) {
  const auto file = scratch / "file";
  writePlain(file, "", 0600);
  if (!test::addAclEntry(file, "u:nobody:r")) GTEST_SKIP() << "setfacl or access lists are not supported here";
  expectJudged(file, kNotPrivate);
  ASSERT_TRUE(protectPrivatePath(file, false));
  // Narrowing the mode alone would only mask the entry for nobody, and a later change of mode
  // could bring it back into force, so the entry itself must be gone.
  EXPECT_FALSE(test::hasAcl(file));
  expectJudged(file, "");

  const auto directory = scratch / "directory";
  std::filesystem::create_directory(directory);
  ASSERT_TRUE(test::addAclEntry(directory, "u:nobody:rwx"));
  // The last argument picks the directory's default list, which is separate from its access list
  // and has to be removed as well.
  ASSERT_TRUE(test::addAclEntry(directory, "u:nobody:rwx", true));
  ASSERT_TRUE(protectPrivatePath(directory, true));
  EXPECT_FALSE(test::hasAcl(directory));
  EXPECT_FALSE(test::hasAcl(directory, true)) << "new files inside would inherit the default list";
  expectJudged(directory, "");
}

TEST_F(PrivateAccessTest, ProtectRefusesWhatItCannotReach) {
  // Starts at 0644 so that a protection that followed the link would show up as 0600.
  writePlain(scratch / "target", "", 0644);
  std::filesystem::create_symlink(scratch / "target", scratch / "link");
  for (const char* name : {"link", "missing"}) {
    SCOPED_TRACE(name);
    const Status protectedPath = protectPrivatePath(scratch / name, false);
    ASSERT_FALSE(protectedPath);
    EXPECT_EQ(protectedPath.error(), kCannotProtect);
  }
  EXPECT_EQ(modeOf(scratch / "target"), 0644u) << "a link's target is never changed";
}

}  // namespace
}  // namespace korva::platform
