// The access-control calls themselves. Wine neither stores nor enforces access lists (every read-back
// is made up from the Unix mode, with an entry for everyone), so the rules are proven by the neutral
// table in access_rules_test; here the calls must succeed where they can and give the fixed texts
// where they cannot.
#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "support/temporary_directory.hpp"

namespace korva::platform {
namespace {

using testsupport::TemporaryDirectory;

TEST(WindowsPrivateAccess, ProtectionAppliesToFilesAndDirectories) {
  TemporaryDirectory scratch;
  const Path file = scratch / "pairing.json";
  ASSERT_TRUE(createExclusive(file));
  EXPECT_TRUE(protectPrivatePath(file, false));
  EXPECT_TRUE(protectPrivatePath(scratch.path(), true));
  // A new file made private through its own handle, as private storage does.
  auto created = createExclusive(scratch / "identity.json");
  ASSERT_TRUE(created);
  auto protectedFile = created->protect();
  EXPECT_TRUE(protectedFile) << protectedFile.error().text();
}

TEST(WindowsPrivateAccess, JudgingReadsTheDescriptorOrSaysWhyNot) {
  TemporaryDirectory scratch;
  const Path file = scratch / "pairing.json";
  ASSERT_TRUE(createExclusive(file));
  ASSERT_TRUE(protectPrivatePath(file, false));
  auto info = examine(file);
  ASSERT_TRUE(info);
  // Real Windows passes; Wine reports its made-up list, which allows everyone.
  const Status judged = privatePermissions(file, *info);
  if (!judged) {
    EXPECT_EQ(judged.error().text(), kNotPrivate);
  }
}

// The list judged is that of the object the caller examined: a name that leads to another file by
// now is refused, whatever that file's list says (on Wine, which allows everyone, the old name-based
// judging gave kNotPrivate here).
TEST(WindowsPrivateAccess, ANameThatLeadsElsewhereByNowIsNotJudged) {
  TemporaryDirectory scratch;
  const Path file = scratch / "pairing.json";
  const Path other = scratch / "other.json";
  ASSERT_TRUE(createExclusive(file));
  ASSERT_TRUE(createExclusive(other));
  auto examined = examine(file);
  ASSERT_TRUE(examined);
  ASSERT_TRUE(renameReplacing(other, file));
  auto judged = privatePermissions(file, *examined);
  ASSERT_FALSE(judged);
  EXPECT_EQ(judged.error().text(), kCannotVerifyPermissions);
}

TEST(WindowsPrivateAccess, AMissingObjectCannotBeVerifiedNorProtected) {
  TemporaryDirectory scratch;
  const Path missing = scratch / "missing";
  auto judged = privatePermissions(missing, FileInfo{});
  ASSERT_FALSE(judged);
  EXPECT_EQ(judged.error().text(), kCannotVerifyPermissions);
  auto protectedPath = protectPrivatePath(missing, false);
  ASSERT_FALSE(protectedPath);
  EXPECT_EQ(protectedPath.error().text(), kCannotProtect);
}

}  // namespace
}  // namespace korva::platform
