// The seam's opens against what may be put under a name: a link to a file outside, a second name of
// that file, a named pipe with a reader waiting, a directory; first in place before the open, then
// swapped in and out by another thread while the program looks and opens over and over.
#include <gtest/gtest.h>

#include <string>

#include "platform/file_lock.hpp"
#include "platform/planted.hpp"
#include "platform/platform.hpp"
#include "platform/scratch.hpp"

namespace korva::platform {
namespace {

using test::Plant;

// Enough rounds that a swap lands between a look and an open many times over on a loaded machine;
// the assertions hold for every round, so more rounds only make a hole likelier to show.
constexpr int kRounds = 5000;

class FileAttackTest : public ::testing::Test {
 protected:
  testsupport::TemporaryDirectory scratch;
  test::Outside outside;
};

TEST_F(FileAttackTest, OpenTruncatedNeverWritesThroughWhatIsPlanted) {
  for (const Plant plant : test::kEveryPlant) {
    SCOPED_TRACE(test::plantName(plant));
    const Path log = scratch / "node.log";
    outside.plant(plant, log);
    auto file = openTruncated(log);
    // A second name of a file outside gives way to a new file of the directory's own; the rest is
    // refused and left in place.
    ASSERT_EQ(file.has_value(), plant == Plant::hardLinkOutside) << (file ? "opened" : file.error().text());
    if (file) {
      ASSERT_TRUE(file->writeAll("participant output\n"));
      EXPECT_EQ(file->info()->links, 1u);
      EXPECT_EQ(file->info()->identity, examine(log)->identity);
      EXPECT_EQ(testsupport::readText(log), "participant output\n");
      EXPECT_EQ(test::modeOf(log), 0600u);
    } else {
      EXPECT_EQ(file.error().text(), "open " + log.string() + ": not a regular file");
    }
    EXPECT_EQ(outside.changes(), "");
    std::filesystem::remove_all(log);
  }
}

TEST_F(FileAttackTest, OpenTruncatedNeverWritesOutsideWhileTheNameIsSwapped) {
  for (const Plant plant : test::kEveryPlant) {
    SCOPED_TRACE(test::plantName(plant));
    const Path log = scratch / "node.log";
    {
      test::Flipper flipper(
          log, [](const Path& path) { test::writePlain(path, "old log", 0600); },
          [&](const Path& path) { outside.plant(plant, path); });
      for (int round = 0; round < kRounds; ++round) {
        auto file = openTruncated(log);
        if (!file) continue;
        ASSERT_TRUE(file->writeAll("participant output\n"));
        auto info = file->info();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->kind, FileKind::regular);
        // One name, or none once the swapping has moved it away and dropped it.
        EXPECT_LE(info->links, 1u);
      }
    }
    EXPECT_EQ(outside.changes(), "");
    std::filesystem::remove_all(log);
  }
}

// The previous log's name is only ever renamed over: what is planted there is replaced as a name,
// and nothing is written through it. A directory, which a rename cannot replace, costs the old log
// only: the new one is opened all the same, and the failure is told.
TEST_F(FileAttackTest, OpenRotatedKeepsTheOldLogAndReplacesWhatIsPlantedAtItsName) {
  const Path log = scratch / "node.log";
  const Path previous = scratch / "node.log.1";
  for (const Plant plant : test::kEveryPlant) {
    SCOPED_TRACE(test::plantName(plant));
    test::writePlain(log, "before the crash\n", 0600);
    outside.plant(plant, previous);
    auto rotated = openRotated(log, previous);
    ASSERT_TRUE(rotated) << rotated.error().text();
    ASSERT_TRUE(rotated->file.writeAll("after the restart\n"));
    EXPECT_EQ(testsupport::readText(log), "after the restart\n");
    EXPECT_EQ(test::modeOf(log), 0600u);
    if (plant != Plant::directory) {
      EXPECT_TRUE(rotated->kept) << rotated->kept.error().text();
      EXPECT_EQ(examine(previous)->kind, FileKind::regular);
      EXPECT_EQ(testsupport::readText(previous), "before the crash\n");
      EXPECT_EQ(test::modeOf(previous), 0600u);
    } else {
      ASSERT_FALSE(rotated->kept);
      EXPECT_NE(rotated->kept.error().text().find(previous.string()), std::string::npos) << rotated->kept.error().text();
      EXPECT_EQ(examine(previous)->kind, FileKind::directory);
    }
    EXPECT_EQ(outside.changes(), "");
    std::filesystem::remove_all(log);
    std::filesystem::remove_all(previous);
  }
}

// What is planted at the log's own name is refused as by openTruncated, and does not take the
// previous log's name either: the kept log stays as it was.
TEST_F(FileAttackTest, OpenRotatedMovesOnlyARegularFile) {
  const Path log = scratch / "node.log";
  const Path previous = scratch / "node.log.1";
  for (const Plant plant : {Plant::symlinkOutside, Plant::pipe, Plant::directory}) {
    SCOPED_TRACE(test::plantName(plant));
    test::writePlain(previous, "kept", 0600);
    outside.plant(plant, log);
    auto file = openRotated(log, previous);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().text(), "open " + log.string() + ": not a regular file");
    EXPECT_EQ(testsupport::readText(previous), "kept");
    EXPECT_EQ(outside.changes(), "");
    std::filesystem::remove_all(log);
    std::filesystem::remove_all(previous);
  }
  // Nothing to keep on a first start.
  auto first = openRotated(log, previous);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_TRUE(first->kept);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(previous)));
}

TEST_F(FileAttackTest, OpenRotatedNeverWritesOutsideWhileEitherNameIsSwapped) {
  const Path log = scratch / "node.log";
  const Path previous = scratch / "node.log.1";
  for (const Plant plant : test::kEveryPlant) {
    for (const Path& swapped : {log, previous}) {
      SCOPED_TRACE(std::string(test::plantName(plant)) + " at " + swapped.filename().string());
      {
        test::Flipper flipper(
            swapped, [](const Path& path) { test::writePlain(path, "old log", 0600); },
            [&](const Path& path) { outside.plant(plant, path); });
        for (int round = 0; round < kRounds / 5; ++round) {
          auto rotated = openRotated(log, previous);
          if (!rotated) continue;
          ASSERT_TRUE(rotated->file.writeAll("participant output\n"));
          EXPECT_EQ(rotated->file.info()->kind, FileKind::regular);
          EXPECT_LE(rotated->file.info()->links, 1u);
        }
      }
      EXPECT_EQ(outside.changes(), "");
      std::filesystem::remove_all(log);
      std::filesystem::remove_all(previous);
    }
  }
}

TEST_F(FileAttackTest, LockExclusiveTakesOnlyARegularFile) {
  for (const Plant plant : test::kEveryPlant) {
    SCOPED_TRACE(test::plantName(plant));
    const Path path = scratch / "run.lock";
    outside.plant(plant, path);
    auto lock = lockExclusive(path);
    // A second name of a file is still a file; the lock only takes it, it never writes.
    EXPECT_EQ(lock.has_value(), plant == Plant::hardLinkOutside) << (lock ? "locked" : lock.error().text());
    EXPECT_EQ(outside.changes(), "");
    lock = fail("released");
    std::filesystem::remove_all(path);
  }
}

TEST_F(FileAttackTest, LockExclusiveNeverWaitsOrWritesWhileTheNameIsSwapped) {
  for (const Plant plant : {Plant::symlinkOutside, Plant::pipe, Plant::directory}) {
    SCOPED_TRACE(test::plantName(plant));
    const Path path = scratch / "run.lock";
    {
      test::Flipper flipper(
          path, [](const Path& name) { test::writePlain(name, "", 0600); },
          [&](const Path& name) { outside.plant(plant, name); });
      // Each open ends at once, a pipe's included, and writes nothing wherever it lands.
      for (int round = 0; round < kRounds; ++round) (void)lockExclusive(path);
    }
    EXPECT_EQ(outside.changes(), "");
    std::filesystem::remove_all(path);
  }
}

TEST_F(FileAttackTest, PinDirectoryHoldsOnlyADirectoryItself) {
  std::filesystem::create_directory(scratch / "folder");
  auto pinned = pinDirectory(scratch / "folder");
  ASSERT_TRUE(pinned) << pinned.error().text();

  for (const Plant plant : test::kEveryPlant) {
    SCOPED_TRACE(test::plantName(plant));
    const Path path = scratch / "planted";
    outside.plant(plant, path, /*toDirectory=*/true);
    auto refused = pinDirectory(path);
    EXPECT_EQ(refused.has_value(), plant == Plant::directory) << "only a planted empty directory is a directory";
    std::filesystem::remove_all(path);
  }
  auto missing = pinDirectory(scratch / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().notFound());
}

TEST_F(FileAttackTest, APinnedDirectoryKeepsLeadingToItselfWhenItsNameIsSwapped) {
  const Path folder = scratch / ".korv3";
  std::filesystem::create_directory(folder);
  test::writePlain(folder / "korvapk.json", "inside", 0600);
  auto pinned = pinDirectory(folder);
  ASSERT_TRUE(pinned) << pinned.error().text();

  std::filesystem::rename(folder, scratch / "moved");
  outside.directoryWith("korvapk.json");
  outside.plant(Plant::symlinkOutside, folder, /*toDirectory=*/true);
  EXPECT_EQ(testsupport::readText(pinned->path() / "korvapk.json"), "inside");
  auto info = examine(pinned->path() / "korvapk.json");
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->identity, examine(scratch / "moved" / "korvapk.json")->identity);
}

}  // namespace
}  // namespace korva::platform
