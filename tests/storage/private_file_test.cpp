/*
 * Exercises privateFile, which puts given content into a new file of mode 0600 and refuses a name
 * already taken. The content first goes to a file whose name adds ".pending-" and a suffix, so the
 * failure tests list the directory to show that neither name remains. Two tests reach beyond the
 * scratch directory, to the process's file size limit and to a mounted file system, and must undo
 * that before they end. Tests that need access lists or root skip where those are lacking.
 */
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/scratch.hpp"
#include "storage/private_files.hpp"

namespace korva::storage {
namespace {

using testsupport::readText;
using test::modeOf;

class PrivateFileTest : public ::testing::Test {
 protected:
  testsupport::TemporaryDirectory scratch;
};

TEST_F(PrivateFileTest, CreatesAPrivateFileWithTheContent) {
  const auto path = scratch / "pairing.json";
  const Status created = privateFile(path, "{\"nodeId\":\"n\"}");
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(readText(path), "{\"nodeId\":\"n\"}");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_TRUE(platform::privatePermissions(path, *platform::examine(path)));
}

TEST_F(PrivateFileTest, NeverSharesAnExistingName) {
  test::writePlain(scratch / "existing", "old", 0644);
  // The link dangles on purpose: a create that followed it would bring "elsewhere" into being,
  // which the last check would see.
  std::filesystem::create_symlink(scratch / "elsewhere", scratch / "link");
  for (const char* name : {"existing", "link"}) {
    SCOPED_TRACE(name);
    const auto path = scratch / name;
    const Status created = privateFile(path, "new");
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind(), Error::Kind::platform);
    EXPECT_EQ(created.error().text(), "open " + path.string() + ": file exists");
  }
  EXPECT_EQ(readText(scratch / "existing"), "old");
  EXPECT_EQ(modeOf(scratch / "existing"), 0644u);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(scratch / "elsewhere")));
}

TEST_F(PrivateFileTest, IgnoresWhatTheDirectoryWouldHandDown) {
  // A default entry on the directory is handed down to files created in it, so a new file would
  // start out open to nobody unless the call removes the entry.
  if (!test::addAclEntry(scratch.path(), "u:nobody:rwx", true)) {
    GTEST_SKIP() << "setfacl or default access lists are not supported here";
  }
  const auto path = scratch / "identity.json";
  ASSERT_TRUE(privateFile(path, "{}"));
  EXPECT_FALSE(test::hasAcl(path)) << "the inherited entries must be gone before the first byte";
  EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(PrivateFileTest, AMissingDirectoryIsTheSystemsNotFound) {
  const auto path = scratch / "missing" / "pairing.json";
  const Status created = privateFile(path, "{}");
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().notFound());
  const std::string text = created.error().text();
  // The error names the pending file, whose suffix the test does not know, so only the start and
  // the end of the text are compared.
  EXPECT_TRUE(text.starts_with("open " + path.string() + ".pending-")) << text;
  EXPECT_TRUE(text.ends_with(": no such file or directory")) << text;
}

// Only the names in the scratch directory, so a test can tell that nothing was left behind.
std::vector<std::string> namesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
  // The iterator gives names in no set order; sorting makes the result comparable with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// A write that fails half-way must leave neither a short file at the name nor its temporary file.
// The size limit of this process stands in for a full disk anywhere; the next test fills a real one.
TEST_F(PrivateFileTest, AFailedWriteLeavesNothingAtTheName) {
  const auto path = scratch / "pairing.json";
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored the write fails with "file too large" instead.
  const auto handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  // Only the soft limit drops, so it can be raised again without privileges. The 4096 bytes below
  // overrun 1024, so the failure comes after part of the content could be written.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit and the handler go back before the result is asserted: a failing ASSERT returns at
  // once and would leave the small limit to the tests that follow.
  const Status created = privateFile(path, std::string(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, handler);

  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().text().ends_with(": file too large")) << created.error().text();
  EXPECT_EQ(namesIn(scratch.path()), std::vector<std::string>{});
  ASSERT_TRUE(privateFile(path, "{}")) << "the name stays free for the next attempt";
  EXPECT_EQ(readText(path), "{}");
}

// A 64 KiB file system filled up before the write, as a full disk would meet pair.
TEST_F(PrivateFileTest, AFullFileSystemLeavesNothingAtTheName) {
  const auto mountPoint = scratch / "small";
  std::filesystem::create_directory(mountPoint);
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  }
  // Unmounts on every way out, a failed ASSERT included, and before the fixture removes the
  // scratch directory around the mount point. MNT_DETACH takes the mount away even while something
  // in it is still open.
  struct Unmount {
    std::filesystem::path point;
    ~Unmount() { ::umount2(point.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  {
    std::ofstream filler(mountPoint / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    // 64 blocks of 4096 bytes are 256 KiB, four times what the file system holds, so a failed
    // write ends the loop. Flushing each block makes the failure show at once rather than stay in
    // the stream's buffer.
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()).flush(); ++i) {
    }
  }
  const auto path = mountPoint / "pairing.json";
  const Status created = privateFile(path, std::string(16384, 'x'));
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().text().ends_with(": no space left on device")) << created.error().text();
  EXPECT_EQ(namesIn(mountPoint), std::vector<std::string>{"filler"});

  // With the filler gone the same 16384 bytes fit, so the first call failed for lack of room and
  // left the name free.
  std::filesystem::remove(mountPoint / "filler");
  ASSERT_TRUE(privateFile(path, std::string(16384, 'x')));
  EXPECT_EQ(readText(path), std::string(16384, 'x'));
}

}  // namespace
}  // namespace korva::storage
