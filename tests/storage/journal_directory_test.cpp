/*
 * Exercises privateJournalDirectory, which takes the path of a configuration file and makes or
 * re-protects a private directory beside it. Each test calls it on paths under a scratch
 * directory, then looks at the file system itself for the outcome: type, mode, access list.
 * Refusals are told apart by their error. The configuration file is never created, since only its
 * path matters.
 */
#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "platform/scratch.hpp"
#include "storage/private_files.hpp"

namespace korva::storage {
namespace {

namespace fs = std::filesystem;
using test::modeOf;

class JournalDirectoryTest : public ::testing::Test {
 protected:
  // A failed ASSERT returns from this helper alone, so the calling test goes on to its next step.
  void expectRefused(const fs::path& configuration) {
    auto refused = privateJournalDirectory(configuration);
    ASSERT_FALSE(refused) << refused->string();
    EXPECT_EQ(refused.error(), kJournalNotPrivate);
  }

  testsupport::TemporaryDirectory scratch;
  // Built from scratch, so it must stay declared after it.
  const fs::path journal = scratch / "txpin-journal";
};

TEST_F(JournalDirectoryTest, CreatesAPrivateDirectoryBesideTheFile) {
  auto created = privateJournalDirectory(scratch / "participant.yml");
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(*created, journal);
  // symlink_status does not follow links, so a link to a directory would fail here.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(journal)));
  EXPECT_EQ(modeOf(journal), 0700u);
}

TEST_F(JournalDirectoryTest, ReturnsAnAbsoluteCleanedPath) {
  fs::create_directory(scratch / "sub");
  // The relative cases count from sub: "../participant.yml" leads back to scratch, so all the
  // cases must give the same journal.
  const test::WorkingDirectory inSub(scratch / "sub");
  struct Case {
    fs::path configuration;
  };
  const Case cases[] = {
      {"../participant.yml"},
      {"./.././participant.yml"},
      {scratch / "sub" / ".." / "participant.yml"},
      {scratch.path().string() + "//participant.yml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configuration.string());
    auto directory = privateJournalDirectory(c.configuration);
    ASSERT_TRUE(directory) << directory.error().text();
    // Compared as strings because path equality goes element by element and would accept a doubled
    // slash as equal.
    EXPECT_EQ(directory->string(), journal.string());
  }
}

TEST_F(JournalDirectoryTest, ProtectsAnExistingJournalAgain) {
  ASSERT_TRUE(privateJournalDirectory(scratch / "participant.yml"));
  fs::permissions(journal, fs::perms(0755));
  // The entry is a default one, which new files in the directory would inherit. Where it cannot be
  // set, the test still checks the mode.
  const bool withAcl = test::addAclEntry(journal, "u:nobody:rwx", true);
  auto again = privateJournalDirectory(scratch / "participant.yml");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, journal);
  EXPECT_EQ(modeOf(journal), 0700u);
  if (withAcl) {
    EXPECT_FALSE(test::hasAcl(journal, true));
  }
}

TEST_F(JournalDirectoryTest, RefusesAPlainFileOrALinkOfThatName) {
  test::writePlain(journal, "", 0600);
  expectRefused(scratch / "participant.yml");
  fs::remove(journal);

  fs::create_directory(scratch / "elsewhere");
  // 0755 differs from the journal's 0700, so protecting the directory through the link would show
  // in its mode.
  fs::permissions(scratch / "elsewhere", fs::perms(0755));
  fs::create_symlink(scratch / "elsewhere", journal);
  expectRefused(scratch / "participant.yml");
  EXPECT_EQ(modeOf(scratch / "elsewhere"), 0755u) << "a link's target is never changed";
}

TEST_F(JournalDirectoryTest, AJournalOfAnotherUserIsRefused) {
  fs::create_directory(journal);
  if (!test::giveToNobody(journal)) GTEST_SKIP() << "giving a directory to another user needs root";
  auto refused = privateJournalDirectory(scratch / "participant.yml");
  ASSERT_FALSE(refused);
  // Ownership has an error of its own, so expectRefused, which wants kJournalNotPrivate, does not
  // fit here.
  EXPECT_EQ(refused.error(), platform::kDifferentOwner);
}

TEST_F(JournalDirectoryTest, NoMissingParentIsCreated) {
  const auto missing = scratch / "missing";
  auto refused = privateJournalDirectory(missing / "participant.yml");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().notFound());
  EXPECT_EQ(refused.error().text(), "mkdir " + (missing / "txpin-journal").string() + ": no such file or directory");
  // The parent must still be missing: the call makes one directory level and no more.
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace korva::storage
