// Private storage against what may be put under a file's name: a link to a private file outside, a
// second name of it, a named pipe with a reader waiting, a directory. In place before the call, and
// swapped in and out by another thread while the call looks and opens, over and over: the content
// outside is never read, written, re-moded or added to, and no call waits on a pipe.
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/planted.hpp"
#include "platform/platform.hpp"
#include "platform/scratch.hpp"
#include "storage/private_files.hpp"

namespace korva::storage {
namespace {

namespace fs = std::filesystem;
using test::Plant;
using test::writePlain;

// Enough rounds that a swap lands between a look and an open many times over on a loaded machine;
// the assertions hold in every round, so more rounds only make a hole likelier to show. A write
// flushes to the disk each time, so writing gets fewer.
constexpr int kSwapRounds = 5000;
constexpr int kWriteRounds = 400;

class StorageAttackTest : public ::testing::Test {
 protected:
  testsupport::TemporaryDirectory scratch;
  test::Outside outside;
};

TEST_F(StorageAttackTest, ReadPrivateNeverReadsOutsideWhileTheNameIsSwapped) {
  // A second name of a file outside is left out here: it is that very file, as private as the real
  // one, and reading it reads nothing the name does not lead to.
  for (const Plant plant : {Plant::symlinkOutside, Plant::pipe, Plant::directory}) {
    SCOPED_TRACE(test::plantName(plant));
    const fs::path path = scratch / "identity.json";
    writePlain(path, "inside", 0600);
    ASSERT_EQ(readPrivate(path), "inside") << "read before any swapping";
    {
      test::Flipper flipper(
          path, [](const fs::path& name) { writePlain(name, "inside", 0600); },
          [&](const fs::path& name) { outside.plant(plant, name); });
      for (int round = 0; round < kSwapRounds; ++round) {
        auto content = readPrivate(path);
        if (content) {
          ASSERT_EQ(*content, "inside") << "round " << round;
        }
      }
    }
    EXPECT_EQ(outside.changes(), "");
    fs::remove_all(path);
  }
}

TEST_F(StorageAttackTest, ReplacePrivateFileNeverWritesThroughWhatIsPlanted) {
  for (const Plant plant : test::kEveryPlant) {
    SCOPED_TRACE(test::plantName(plant));
    const fs::path path = scratch / "participant.yml";
    outside.plant(plant, path);
    auto replaced = replacePrivateFile(path, "new");
    if (plant == Plant::hardLinkOutside) {
      // A private regular file by every look; the rename gives the name a new file and leaves the
      // file under its other name as it was.
      ASSERT_TRUE(replaced) << replaced.error().text();
      EXPECT_EQ(testsupport::readText(path), "new");
      EXPECT_EQ(fs::hard_link_count(path), 1u);
    } else {
      ASSERT_FALSE(replaced);
      EXPECT_EQ(replaced.error(), kRefusingReplacement);
    }
    EXPECT_EQ(outside.changes(), "");
    fs::remove_all(path);
    EXPECT_TRUE(fs::is_empty(scratch.path())) << "no pending file is left";
  }
}

TEST_F(StorageAttackTest, ReplacePrivateFileNeverWritesOutsideWhileTheNameIsSwapped) {
  for (const Plant plant : test::kEveryPlant) {
    SCOPED_TRACE(test::plantName(plant));
    const fs::path path = scratch / "participant.yml";
    {
      test::Flipper flipper(
          path, [](const fs::path& name) { writePlain(name, "old", 0600); },
          [&](const fs::path& name) { outside.plant(plant, name); });
      for (int round = 0; round < kWriteRounds; ++round) (void)replacePrivateFile(path, "new");
    }
    EXPECT_EQ(outside.changes(), "");
    fs::remove_all(path);
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
      ADD_FAILURE() << "left behind: " << entry.path().filename();
    }
  }
}

TEST_F(StorageAttackTest, PrivateFileNeverTakesAPlantedName) {
  for (const Plant plant : test::kEveryPlant) {
    SCOPED_TRACE(test::plantName(plant));
    const fs::path path = scratch / "pairing.json";
    outside.plant(plant, path);
    auto written = privateFile(path, "{\"token\":\"secret\"}");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "open " + path.string() + ": file exists");
    EXPECT_EQ(outside.changes(), "");
    fs::remove_all(path);
    EXPECT_TRUE(fs::is_empty(scratch.path())) << "no pending file is left";
  }
}

TEST_F(StorageAttackTest, TheJournalNeverProtectsADirectoryElsewhere) {
  const fs::path configuration = scratch / "participant.yml";
  const fs::path journal = scratch / std::string(kJournalName);
  for (const Plant plant : test::kEveryPlant) {
    SCOPED_TRACE(test::plantName(plant));
    outside.plant(plant, journal, /*toDirectory=*/true);
    auto made = privateJournalDirectory(configuration);
    EXPECT_EQ(made.has_value(), plant == Plant::directory) << (made ? "made" : made.error().text());
    EXPECT_EQ(outside.changes(), "") << "the directory outside keeps its mode 0755";
    fs::remove_all(journal);
  }
  {
    test::Flipper flipper(
        journal, [](const fs::path& name) { fs::create_directory(name); },
        [&](const fs::path& name) { outside.plant(Plant::symlinkOutside, name, /*toDirectory=*/true); });
    for (int round = 0; round < kSwapRounds; ++round) (void)privateJournalDirectory(configuration);
  }
  EXPECT_EQ(outside.changes(), "");
}

// Watches a directory and, the moment a pending file appears in it, swaps the pending name with a
// second name of a file elsewhere: what the program then does by that name lands on the file
// elsewhere, and what it does through its open file stays with its own.
class PendingSwapper {
 public:
  PendingSwapper(const fs::path& directory, const fs::path& elsewhere)
      : directory_(directory), elsewhere_(elsewhere), watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (watch_ >= 0) ::inotify_add_watch(watch_, directory.c_str(), IN_CREATE);
    thread_ = std::thread([this] { loop(); });
  }
  ~PendingSwapper() {
    stop_ = true;
    thread_.join();
    if (watch_ >= 0) ::close(watch_);
  }
  PendingSwapper(const PendingSwapper&) = delete;
  PendingSwapper& operator=(const PendingSwapper&) = delete;

  bool watching() const { return watch_ >= 0; }

 private:
  void loop() {
    alignas(inotify_event) char buffer[4096];
    const fs::path spare = directory_ / ".swap";
    while (!stop_) {
      pollfd ready{.fd = watch_, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, 10) <= 0) continue;
      const ssize_t length = ::read(watch_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const std::string name = event->len > 0 ? event->name : "";
        if (name.find(".pending-") == std::string::npos) continue;
        std::error_code ignored;
        fs::remove(spare, ignored);
        fs::create_hard_link(elsewhere_, spare, ignored);
        (void)::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, (directory_ / name).c_str(), RENAME_EXCHANGE);
        fs::remove(spare, ignored);
      }
    }
  }

  fs::path directory_;
  fs::path elsewhere_;
  int watch_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(StorageAttackTest, APendingFileSwappedAfterItsCreationNeverChangesAFileElsewhere) {
  testsupport::TemporaryDirectory elsewhereDirectory;
  const fs::path elsewhere = elsewhereDirectory / "shared";
  writePlain(elsewhere, "elsewhere", 0644);
  {
    PendingSwapper swapper(scratch.path(), elsewhere);
    if (!swapper.watching()) GTEST_SKIP() << "no inotify here";
    for (int round = 0; round < kWriteRounds; ++round) {
      (void)privateFile(scratch / "identity.json", "{\"private\":\"key\"}");
      fs::remove(scratch / "identity.json");
      (void)replacePrivateFile(scratch / "participant.yml", "{\"dag\":{}}");
      fs::remove(scratch / "participant.yml");
    }
  }
  EXPECT_EQ(testsupport::readText(elsewhere), "elsewhere");
  EXPECT_EQ(test::modeOf(elsewhere), 0644u) << "made private through a name that led elsewhere";
}

}  // namespace
}  // namespace korva::storage
