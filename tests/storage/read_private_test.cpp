/*
 * Exercises readPrivate, which returns a file's content only if it is a regular file of the
 * current user, closed to everyone else and no larger than kReadLimit. The refusals share one
 * error, checked through expectRefused, while a missing file keeps the system's own error. The
 * files are made in a scratch directory, except in the last test, which reads the environment of
 * child processes because their reported size is wrong.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "platform/scratch.hpp"
#include "storage/private_files.hpp"

namespace korva::storage {
namespace {

namespace fs = std::filesystem;
using test::writePlain;

class ReadPrivateTest : public ::testing::Test {
 protected:
  void expectRefused(const fs::path& path) {
    auto content = readPrivate(path);
    // Reports the size alone, since the content may be as long as the limit or hold binary data.
    ASSERT_FALSE(content) << "read " << content->size() << " bytes";
    EXPECT_EQ(content.error(), kNotPrivateRegularFile);
  }

  testsupport::TemporaryDirectory scratch;
};

TEST_F(ReadPrivateTest, ReturnsTheWholeContent) {
  struct Case {
    const char* name;
    std::string content;
  };
  // The binary case passes its length, 4, because it begins with a zero byte, where a plain
  // literal would end. The last case shows that exactly kReadLimit bytes are still accepted.
  const Case cases[] = {
      {"empty", ""},
      {"small", "{\"token\":\"abc\"}\n"},
      {"binary", std::string("\0\xff\n\r", 4)},
      {"at the limit", std::string(kReadLimit, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writePlain(scratch / c.name, c.content, 0600);
    auto content = readPrivate(scratch / c.name);
    ASSERT_TRUE(content) << content.error().text();
    EXPECT_EQ(*content, c.content);
  }
}

TEST_F(ReadPrivateTest, RefusesAnythingButASmallPrivateRegularFile) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  // Each case is meant to fail for its own reason: the directory is 0700 and the oversized file
  // 0600, so their modes are not at fault, and 0640 and 0604 each add a single read bit. A plain
  // blocking open of the pipe would wait for a writer instead of returning.
  const Case cases[] = {
      {"directory", [](const fs::path& path) { fs::create_directory(path); fs::permissions(path, fs::perms(0700)); }},
      {"link to a private file",
       [this](const fs::path& path) {
         // The target alone would be readable, so the refusal is due to the link.
         writePlain(scratch / "private", "secret", 0600);
         fs::create_symlink(scratch / "private", path);
       }},
      {"one byte over the limit", [](const fs::path& path) { writePlain(path, std::string(kReadLimit + 1, 'x'), 0600); }},
      {"group-readable", [](const fs::path& path) { writePlain(path, "secret", 0640); }},
      {"readable by others", [](const fs::path& path) { writePlain(path, "secret", 0604); }},
      {"pipe", [](const fs::path& path) { test::makePipe(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = scratch / c.name;
    c.make(path);
    expectRefused(path);
  }
}

TEST_F(ReadPrivateTest, RefusesAFileWithAnAccessListEntryForAnotherUser) {
  writePlain(scratch / "shared", "secret", 0600);
  if (!test::addAclEntry(scratch / "shared", "u:nobody:r")) GTEST_SKIP() << "setfacl or access lists are not supported here";
  expectRefused(scratch / "shared");
}

TEST_F(ReadPrivateTest, RefusesAFileOfAnotherUser) {
  writePlain(scratch / "foreign", "secret", 0600);
  // Root passes the system's own permission check, so the refusal has to come from comparing the
  // owner.
  if (!test::giveToNobody(scratch / "foreign")) GTEST_SKIP() << "giving a file to another user needs root";
  expectRefused(scratch / "foreign");
}

TEST_F(ReadPrivateTest, AMissingFileIsTheSystemsNotFound) {
  for (const auto& path : {scratch / "pairing.json", scratch / "missing" / "pairing.json"}) {
    SCOPED_TRACE(path.string());
    auto content = readPrivate(path);
    ASSERT_FALSE(content);
    EXPECT_TRUE(content.error().notFound());
    // The error comes from lstat: the name is looked at before anything is opened.
    EXPECT_EQ(content.error().text(), "lstat " + path.string() + ": no such file or directory");
  }
}

// A process's environment under /proc is a private regular file that reports size 0 whatever it
// holds: the one file at hand whose content outgrows what its size promised.
class ProcessEnvironment {
 public:
  explicit ProcessEnvironment(const std::string& variable) {
    auto process = platform::launch(
        {.executable = "/bin/sleep", .arguments = {"30"}, .workingDirectory = {}, .environment = {variable}});
    // A failed launch leaves process_ null, which started() reports.
    if (!process) return;
    process_ = std::move(*process);
    // The launch returns once the exec has begun, a moment before the kernel has put the new
    // environment in place.
    for (int attempt = 0; attempt < 500 && testsupport::readText(path()).empty(); ++attempt) {
      // 500 waits of 10 ms give up after about five seconds, so a child whose environment stays
      // empty cannot hang the test.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  bool started() const { return process_ != nullptr; }
  // Dereferences process_, so started() must be true first.
  fs::path path() const { return fs::path("/proc") / std::to_string(process_->id()) / "environ"; }

 private:
  std::unique_ptr<platform::Process> process_;  // ended when dropped
};

TEST_F(ReadPrivateTest, StopsAtTheLimitWhenTheReportedSizeWasWrong) {
  const ProcessEnvironment small("SMALL=1");
  // started() has to be asked first, because the later conditions call path().
  if (!small.started() || !fs::is_regular_file(fs::symlink_status(small.path())) ||
      test::modeOf(small.path()) != 0400 || test::ownerOf(small.path()) != ::geteuid()) {
    GTEST_SKIP() << "no /proc/<pid>/environ readable as a private regular file here";
  }
  auto content = readPrivate(small.path());
  ASSERT_TRUE(content) << content.error().text();
  // The kernel keeps the zero byte that ends each variable: seven characters and that byte make 8,
  // taken here from the literal's own terminator.
  EXPECT_EQ(*content, std::string("SMALL=1", 8));

  // "LARGE=", the filling and the closing zero byte come to kReadLimit + 7 bytes.
  const ProcessEnvironment large("LARGE=" + std::string(kReadLimit, 'x'));
  ASSERT_TRUE(large.started());
  // A reported size of 0 passes any check made before reading, so only counting the bytes as they
  // arrive can lead to the refusal.
  ASSERT_EQ(fs::file_size(large.path()), 0u);
  expectRefused(large.path());
}

}  // namespace
}  // namespace korva::storage
