/*
 * Runs the platform layer's file operations on real files and checks what they create, replace,
 * refuse and report. The fixture gives each test a fresh scratch directory, which the test fills
 * with plain files, links, directories or a pipe. Results are mostly read back from the file
 * system, so a call that reports success without doing the work is caught. System errors are
 * mostly compared by kind and by whole text, because a missing object must stay distinguishable
 * from one that is merely in the way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/scratch.hpp"

namespace korva::platform {
namespace {

using testsupport::readText;
using test::modeOf;
using test::writePlain;

class FilesTest : public ::testing::Test {
 protected:
  testsupport::TemporaryDirectory scratch;
};

// A failure of the system: its kind and the whole text, operation and path included.
void expectSystemError(const Error& error, Error::Kind kind, const std::string& text) {
  EXPECT_EQ(error.kind(), kind);
  EXPECT_EQ(error.text(), text);
}

TEST_F(FilesTest, ExamineTellsKindsWithoutFollowingLinks) {
  writePlain(scratch / "file", "hello");
  std::filesystem::create_directory(scratch / "directory");
  std::filesystem::create_symlink(scratch / "file", scratch / "link");
  // Following this link would end in a not-found error; examine has to describe the link itself,
  // whether or not its target exists.
  std::filesystem::create_symlink(scratch / "gone", scratch / "dangling");
  test::makePipe(scratch / "pipe");
  struct Case {
    const char* name;
    FileKind kind;
  };
  const Case cases[] = {
      {"file", FileKind::regular},     {"directory", FileKind::directory}, {"link", FileKind::symlink},
      {"dangling", FileKind::symlink}, {"pipe", FileKind::other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = examine(scratch / c.name);
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(info->kind, c.kind);
  }
  EXPECT_EQ(examine(scratch / "file")->size, 5u);
  // The link is an object of its own, so its identity differs from its target's. The two would be
  // equal if examine followed links.
  EXPECT_NE(examine(scratch / "file")->identity, examine(scratch / "link")->identity);
}

TEST_F(FilesTest, ExamineReportsWhatIsMissing) {
  writePlain(scratch / "file", "");
  const auto missing = scratch / "missing";
  expectSystemError(examine(missing).error(), Error::Kind::notFound,
                    "lstat " + missing.string() + ": no such file or directory");
  // A file on the way is not "missing": callers must not take it for a file still to be created.
  const auto underFile = scratch / "file" / "inner";
  expectSystemError(examine(underFile).error(), Error::Kind::platform,
                    "lstat " + underFile.string() + ": not a directory");
}

TEST_F(FilesTest, CreateExclusiveWritesAnOwnerOnlyFile) {
  // An open that asks for 0600 under this mask gives 0600 & ~0277 = 0400, so the 0600 expected
  // below cannot come from the open's mode argument alone.
  const test::Umask strict(0277);  // would leave the owner without write permission
  const auto path = scratch / "new";
  auto file = createExclusive(path);
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(modeOf(path), 0600u);
  ASSERT_TRUE(file->writeAll("content"));
  ASSERT_TRUE(file->sync());
  ASSERT_TRUE(file->close());
  EXPECT_TRUE(file->close()) << "a second close does nothing";
  EXPECT_EQ(readText(path), "content");
}

TEST_F(FilesTest, CreateExclusiveRefusesAnythingAlreadyThere) {
  writePlain(scratch / "existing", "old", 0644);
  std::filesystem::create_symlink(scratch / "target", scratch / "dangling");
  for (const char* name : {"existing", "dangling"}) {
    SCOPED_TRACE(name);
    const auto path = scratch / name;
    auto file = createExclusive(path);
    ASSERT_FALSE(file);
    expectSystemError(file.error(), Error::Kind::platform, "open " + path.string() + ": file exists");
  }
  EXPECT_EQ(readText(scratch / "existing"), "old");
  // The refused call must not have put its own 0600 on the file that was there.
  EXPECT_EQ(modeOf(scratch / "existing"), 0644u);
  // Creating through the dangling link would have left a file here. symlink_status does not follow
  // links, so even a link under this name would count as existing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(scratch / "target")));
}

TEST_F(FilesTest, OpenForReadingReadsTheNamedObject) {
  // Larger than the 4096-byte buffer below, so the content takes at least three reads (4096 + 4096
  // + 1808) and the loop has to join them in order until a count of 0 marks the end.
  const std::string content(10000, 'x');
  writePlain(scratch / "file", content);
  auto file = openForReading(scratch / "file");
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(file->info()->identity, examine(scratch / "file")->identity);
  EXPECT_EQ(file->info()->kind, FileKind::regular);
  std::string read;
  char buffer[4096];
  for (;;) {
    auto count = file->read(buffer);
    ASSERT_TRUE(count) << count.error().text();
    if (*count == 0) break;
    read.append(buffer, *count);
  }
  EXPECT_EQ(read, content);
}

TEST_F(FilesTest, OpenForReadingRefusesLinksAndMissingFiles) {
  writePlain(scratch / "file", "secret");
  std::filesystem::create_symlink(scratch / "file", scratch / "link");
  const auto link = scratch / "link";
  // One link is enough for this text: it is the wording of ELOOP, which open reports when it is
  // told not to follow links and the last name is one. The kind is platform, since the name does
  // exist.
  expectSystemError(openForReading(link).error(), Error::Kind::platform,
                    "open " + link.string() + ": too many levels of symbolic links");
  const auto missing = scratch / "missing";
  expectSystemError(openForReading(missing).error(), Error::Kind::notFound,
                    "open " + missing.string() + ": no such file or directory");
}

TEST_F(FilesTest, RenameReplacesTheTarget) {
  writePlain(scratch / "from", "new");
  writePlain(scratch / "to", "old");
  ASSERT_TRUE(renameReplacing(scratch / "from", scratch / "to"));
  EXPECT_EQ(readText(scratch / "to"), "new");
  EXPECT_FALSE(std::filesystem::exists(scratch / "from"));
  // The first rename used up the source, so the same call now fails as not found. Its text names
  // both paths, and the target keeps the content it already had.
  const auto from = scratch / "from";
  const auto to = scratch / "to";
  expectSystemError(renameReplacing(from, to).error(), Error::Kind::notFound,
                    "rename " + from.string() + " " + to.string() + ": no such file or directory");
  EXPECT_EQ(readText(scratch / "to"), "new");
}

TEST_F(FilesTest, PublishExclusiveNamesTheFileButNeverTakesAName) {
  writePlain(scratch / "pending", "new");
  ASSERT_TRUE(publishExclusive(scratch / "pending", scratch / "target"));
  EXPECT_EQ(readText(scratch / "target"), "new");
  EXPECT_FALSE(std::filesystem::exists(scratch / "pending"));

  writePlain(scratch / "existing", "old", 0644);
  // A dangling link counts as a taken name too. Publishing through it would create "gone", which
  // the last check rules out.
  std::filesystem::create_symlink(scratch / "gone", scratch / "dangling");
  for (const char* name : {"existing", "dangling"}) {
    SCOPED_TRACE(name);
    // The successful publish above moved the pending file away, so it has to be written again
    // before a refusal can be tested.
    writePlain(scratch / "pending", "new");
    auto published = publishExclusive(scratch / "pending", scratch / name);
    ASSERT_FALSE(published);
    expectSystemError(published.error(), Error::Kind::platform, "open " + (scratch / name).string() + ": file exists");
    EXPECT_EQ(readText(scratch / "pending"), "new") << "the caller still has it";
  }
  EXPECT_EQ(readText(scratch / "existing"), "old");
  EXPECT_FALSE(std::filesystem::exists(scratch / "gone"));
}

TEST_F(FilesTest, RemoveTakesFilesAndEmptyDirectories) {
  writePlain(scratch / "file", "");
  std::filesystem::create_directory(scratch / "empty");
  // "full" holds nothing but an empty directory, yet its removal must fail: remove takes one
  // object and never works its way down a tree.
  std::filesystem::create_directories(scratch / "full" / "inner");
  // Argument-dependent lookup on a std::filesystem::path also finds std::filesystem::remove; the
  // qualified name makes sure the platform's own function is the one tested.
  EXPECT_TRUE(platform::remove(scratch / "file"));
  EXPECT_TRUE(platform::remove(scratch / "empty"));
  const auto full = scratch / "full";
  expectSystemError(platform::remove(full).error(), Error::Kind::platform, "remove " + full.string() + ": directory not empty");
  const auto missing = scratch / "missing";
  expectSystemError(platform::remove(missing).error(), Error::Kind::notFound,
                    "remove " + missing.string() + ": no such file or directory");
  EXPECT_FALSE(std::filesystem::exists(scratch / "file"));
  EXPECT_FALSE(std::filesystem::exists(scratch / "empty"));
}

TEST_F(FilesTest, CreateDirectoryMakesOneOwnerOnlyLevel) {
  const auto path = scratch / "journal";
  auto created = createDirectory(path);
  ASSERT_TRUE(created) << created.error().text();
  // The value tells whether this call made the directory: true when it did, false when the name
  // was already taken. Other failures, such as the missing parent below, come back as errors.
  EXPECT_TRUE(*created);
  EXPECT_EQ(modeOf(path), 0700u);
  EXPECT_EQ(createDirectory(path), false) << "an existing directory";
  writePlain(scratch / "file", "");
  EXPECT_EQ(createDirectory(scratch / "file"), false) << "an existing file is reported the same way";
  const auto deep = scratch / "missing" / "journal";
  expectSystemError(createDirectory(deep).error(), Error::Kind::notFound,
                    "mkdir " + deep.string() + ": no such file or directory");
  EXPECT_FALSE(std::filesystem::exists(scratch / "missing"));
}

TEST_F(FilesTest, CreateDirectoriesMakesEveryMissingLevel) {
  const auto deep = scratch / "a" / "b" / "c";
  ASSERT_TRUE(createDirectories(deep));
  // The levels made on the way must be as private as the last one, so each is checked for 0700.
  for (const auto& level : {scratch / "a", scratch / "a" / "b", deep}) {
    SCOPED_TRACE(level.string());
    EXPECT_EQ(modeOf(level), 0700u);
  }
  EXPECT_TRUE(createDirectories(deep)) << "all there already";
  // Appending "" leaves a trailing separator and thus an empty last component, which must not be
  // taken for one more level to make.
  EXPECT_TRUE(createDirectories(scratch / "x" / "y" / "")) << "a trailing separator";
  EXPECT_TRUE(std::filesystem::is_directory(scratch / "x" / "y"));
  writePlain(scratch / "file", "");
  const auto underFile = scratch / "file" / "inner";
  EXPECT_FALSE(createDirectories(underFile));
  // Unlike createDirectory, which answers false for an existing file, this call must fail: success
  // would tell the caller that a directory is there to use.
  expectSystemError(createDirectories(scratch / "file").error(), Error::Kind::platform,
                    "mkdir " + (scratch / "file").string() + ": not a directory");
}

TEST_F(FilesTest, ListDirectoryNamesEveryEntry) {
  auto empty = listDirectory(scratch.path());
  ASSERT_TRUE(empty) << empty.error().text();
  // An empty list also shows that the "." and ".." entries are left out.
  EXPECT_TRUE(empty->empty());
  writePlain(scratch / "file", "");
  std::filesystem::create_directory(scratch / "directory");
  std::filesystem::create_symlink(scratch / "gone", scratch / "dangling");
  auto names = listDirectory(scratch.path());
  ASSERT_TRUE(names);
  // The system returns entries in no set order, so they are sorted before the comparison.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"dangling", "directory", "file"}));
  EXPECT_TRUE(listDirectory(scratch / "missing").error().notFound());
}

TEST_F(FilesTest, AbsoluteCleanResolvesAgainstTheWorkingDirectory) {
  const test::WorkingDirectory inScratch(scratch.path());
  // Taken from the system instead of scratch.path(), because the current directory comes back with
  // links resolved and the two would differ if the temporary directory were reached through a
  // link.
  const auto here = std::filesystem::current_path();
  struct Case {
    std::string path;
    std::filesystem::path want;
  };
  // None of the relative names exist in the fresh scratch directory, so cleaning has to work on
  // the text alone. In "a/./b/../c" the "." drops out and ".." cancels b, which leaves a/c under
  // the working directory; at the root, ".." has nothing to cancel and the result stays "/".
  const Case cases[] = {
      {"pairing.json", here / "pairing.json"},
      {"a/./b/../c", here / "a" / "c"},
      {"a//b/", here / "a" / "b"},
      {".", here},
      {"", here},
      {"/x/y/../z/.", "/x/z"},
      {"/x//y///", "/x/y"},
      {"/..", "/"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.path + "\"");
    auto clean = absoluteClean(c.path);
    ASSERT_TRUE(clean) << clean.error().text();
    // Compared as strings because path equality goes by components and would let a leftover
    // doubled separator pass.
    EXPECT_EQ(clean->string(), c.want.string());
  }
}

TEST_F(FilesTest, SyncDirectory) {
  EXPECT_TRUE(syncDirectory(scratch.path()));
  const auto missing = scratch / "missing";
  // The directory has to be opened before it can be synced, so a missing one is reported under
  // "open".
  expectSystemError(syncDirectory(missing).error(), Error::Kind::notFound,
                    "open " + missing.string() + ": no such file or directory");
}

}  // namespace
}  // namespace korva::platform
