// The file operations of the seam through the wide Windows calls, with names beyond ASCII.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/platform.hpp"
#include "support/temporary_directory.hpp"

namespace korva::platform {
namespace {

using testsupport::TemporaryDirectory;

// Creates the file, writes, syncs and closes it, and returns the first failure. The status of
// close() is passed on as well, so a late error is not lost.
Status writeNew(const Path& path, std::string_view content) {
  auto file = createExclusive(path);
  if (!file) return fail(file.error());
  if (auto written = file->writeAll(content); !written) return written;
  if (auto synced = file->sync(); !synced) return synced;
  return file->close();
}

std::string readAll(const Path& path) {
  auto file = openForReading(path);
  EXPECT_TRUE(file) << (file ? "" : file.error().text());
  if (!file) return {};
  std::string content;
  // Deliberately small, so that longer content needs several reads: the 8 bytes of the first test
  // arrive as at most 7 and then the rest.
  char buffer[7];
  for (;;) {
    auto count = file->read(buffer);
    EXPECT_TRUE(count);
    // An error ends the loop like the end of the file, but the expectation above has already
    // recorded it.
    if (!count || *count == 0) return content;
    content.append(buffer, *count);
  }
}

TEST(WindowsFiles, CreateWriteReadAndExamineUnderAUnicodeName) {
  TemporaryDirectory scratch;
  const Path file = scratch / "pairing ü✓.json";
  ASSERT_TRUE(writeNew(file, "{\"a\":1}\n"));
  EXPECT_EQ(readAll(file), "{\"a\":1}\n");

  auto info = examine(file);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->kind, FileKind::regular);
  // The text has 8 bytes with its newline; a translation to a carriage return and newline would
  // make it 9.
  EXPECT_EQ(info->size, 8u);
  auto opened = openForReading(file);
  ASSERT_TRUE(opened);
  auto openInfo = opened->info();
  ASSERT_TRUE(openInfo);
  // The identity found through the path equals the one found through the open file, so callers can
  // tell whether both mean the same object.
  EXPECT_EQ(openInfo->identity, info->identity);

  auto directory = examine(scratch.path());
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->kind, FileKind::directory);
  EXPECT_NE(directory->identity, info->identity);
}

TEST(WindowsFiles, ExclusiveCreationRefusesAnExistingNameAndLeavesItAlone) {
  TemporaryDirectory scratch;
  const Path file = scratch / "taken";
  ASSERT_TRUE(writeNew(file, "first"));
  auto again = createExclusive(file);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), Error::Kind::platform);
  // The text begins with the operation that failed, and the kind marks it as an error of the
  // system.
  EXPECT_TRUE(again.error().text().starts_with("open ")) << again.error().text();
  EXPECT_EQ(readAll(file), "first");
}

TEST(WindowsFiles, MissingObjectsAreNotFound) {
  TemporaryDirectory scratch;
  struct Case {
    const char* name;
    Result<FileInfo> result;
  };
  // The calls run while this table is built; the loop only looks at their results. The second case
  // lacks a parent directory and must count as not found just like a missing file.
  const Case cases[] = {
      {"missing file", examine(scratch / "missing")},
      {"missing directory on the way", examine(scratch / "no-dir" / "file")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result);
    EXPECT_TRUE(c.result.error().notFound()) << c.result.error().text();
  }
  auto reading = openForReading(scratch / "missing");
  ASSERT_FALSE(reading);
  EXPECT_TRUE(reading.error().notFound());
  EXPECT_TRUE(platform::remove(scratch / "missing").error().notFound());
}

TEST(WindowsFiles, RenameReplacesTheTargetInOneStep) {
  TemporaryDirectory scratch;
  ASSERT_TRUE(writeNew(scratch / "target", "old"));
  ASSERT_TRUE(writeNew(scratch / "target.pending-1", "new"));
  ASSERT_TRUE(renameReplacing(scratch / "target.pending-1", scratch / "target"));
  EXPECT_EQ(readAll(scratch / "target"), "new");
  // The pending name is gone, so the file was moved and not copied.
  EXPECT_TRUE(examine(scratch / "target.pending-1").error().notFound());
}

TEST(WindowsFiles, DirectoriesAreMadeListedAndRemoved) {
  TemporaryDirectory scratch;
  const Path deep = scratch / "a/b/c";
  ASSERT_TRUE(createDirectories(deep));
  ASSERT_TRUE(createDirectories(deep));  // an existing directory is no failure
  auto made = createDirectory(scratch / "a/journal ✓");
  ASSERT_TRUE(made);
  // The value tells whether this call made the directory: true here, and false for the second
  // call, which finds it present and still succeeds.
  EXPECT_TRUE(*made);
  made = createDirectory(scratch / "a/journal ✓");
  ASSERT_TRUE(made);
  EXPECT_FALSE(*made);
  ASSERT_TRUE(writeNew(scratch / "a/file", ""));

  auto names = listDirectory(scratch / "a");
  ASSERT_TRUE(names);
  // The order of a listing is not relied on. The exact comparison after sorting also shows that
  // the entries for the directory itself and its parent are left out.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"b", "file", "journal ✓"}));

  EXPECT_TRUE(platform::remove(scratch / "a/journal ✓"));
  EXPECT_TRUE(platform::remove(scratch / "a/file"));
  // Directory b is still inside, so the removal must fail and not descend into it.
  EXPECT_FALSE(platform::remove(scratch / "a"));  // not empty
  EXPECT_TRUE(syncDirectory(scratch / "a"));

  auto missingParent = createDirectory(scratch / "none" / "journal");
  ASSERT_FALSE(missingParent);
  EXPECT_TRUE(missingParent.error().notFound());
}

TEST(WindowsFiles, PublishingRefusesATakenNameAndMovesTheFileOtherwise) {
  TemporaryDirectory scratch;
  ASSERT_TRUE(writeNew(scratch / "pairing.json", "old"));
  ASSERT_TRUE(writeNew(scratch / "pairing.json.pending-1", "new"));
  auto refused = publishExclusive(scratch / "pairing.json.pending-1", scratch / "pairing.json");
  ASSERT_FALSE(refused);
  // The same words as an exclusive creation of the taken name.
  EXPECT_EQ(refused.error().text(), createExclusive(scratch / "pairing.json").error().text());
  // A refusal leaves the target's content as it was. The pending file stays too, since the next
  // step publishes it under a free name.
  EXPECT_EQ(readAll(scratch / "pairing.json"), "old");

  ASSERT_TRUE(publishExclusive(scratch / "pairing.json.pending-1", scratch / "identity.json"));
  EXPECT_EQ(readAll(scratch / "identity.json"), "new");
  EXPECT_TRUE(examine(scratch / "pairing.json.pending-1").error().notFound());
}

TEST(WindowsFiles, TruncatingOpenCreatesOrEmptiesARegularFileOnly) {
  TemporaryDirectory scratch;
  const Path log = scratch / "node.log";
  {
    // The block closes the file before it is opened again below.
    auto created = openTruncated(log);
    ASSERT_TRUE(created) << created.error().text();
    ASSERT_TRUE(created->writeAll("first start, longer output"));
  }
  {
    auto reopened = openTruncated(log);
    ASSERT_TRUE(reopened);
    ASSERT_TRUE(reopened->writeAll("second"));
  }
  // The second text has 6 bytes and the first had 26, so any remainder of the first start would
  // show here.
  EXPECT_EQ(readAll(log), "second");
  auto directory = openTruncated(scratch.path());
  EXPECT_FALSE(directory);
}

TEST(WindowsFiles, TruncatingOpenNeverWritesAFileUnderAnotherName) {
  TemporaryDirectory scratch;
  ASSERT_TRUE(writeNew(scratch / "elsewhere", "kept"));
  const Path log = scratch / "node.log";
  // Both names now lead to one file, so emptying it in place would destroy the content of
  // "elsewhere" as well.
  ASSERT_TRUE(::CreateHardLinkW(log.c_str(), (scratch / "elsewhere").c_str(), nullptr));
  {
    auto opened = openTruncated(log);
    ASSERT_TRUE(opened) << opened.error().text();
    ASSERT_TRUE(opened->writeAll("participant output"));
    // A single link shows that the opened file is a new one that no longer shares its content with
    // the other name.
    EXPECT_EQ(opened->info()->links, 1u);
  }
  EXPECT_EQ(readAll(log), "participant output");
  EXPECT_EQ(readAll(scratch / "elsewhere"), "kept");
}

TEST(WindowsFiles, PinDirectoryHoldsADirectoryOnly) {
  TemporaryDirectory scratch;
  const Path folder = scratch / ".korv3";
  ASSERT_TRUE(createDirectory(folder));
  ASSERT_TRUE(writeNew(folder / "korvapk.json", "inside"));
  {
    // Held without delete sharing, which keeps Windows from renaming or removing the folder (Wine
    // does not enforce that for directories, so it is not asserted here).
    auto pinned = pinDirectory(folder);
    ASSERT_TRUE(pinned) << pinned.error().text();
    // Files inside stay readable through the pinned directory's own path while it is held.
    EXPECT_EQ(readAll(pinned->path() / "korvapk.json"), "inside");
  }
  EXPECT_FALSE(pinDirectory(folder / "korvapk.json")) << "a file is no directory";
  // A missing directory is reported as not found, which callers can tell from the refusal of a
  // file.
  EXPECT_TRUE(pinDirectory(scratch / "missing").error().notFound());
}

TEST(WindowsFiles, UserFilesOpenForReading) {
  TemporaryDirectory scratch;
  ASSERT_TRUE(writeNew(scratch / "invite ✓.json", "{}"));
  auto opened = openUserFile(scratch / "invite ✓.json");
  ASSERT_TRUE(opened);
  char buffer[8];
  // The content is 2 bytes and the buffer has room for 8, so one read is enough.
  auto count = opened->read(buffer);
  ASSERT_TRUE(count);
  EXPECT_EQ(std::string_view(buffer, *count), "{}");
  auto missing = openUserFile(scratch / "missing.json");
  ASSERT_FALSE(missing);
  // A mistyped name can be told from other failures, as with openForReading().
  EXPECT_TRUE(missing.error().notFound());
}

}  // namespace
}  // namespace korva::platform
