// Launch and containment through the Windows calls, with korva_test_child (beside this test) as the
// launched program.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lock.hpp"
#include "platform/process.hpp"
#include "platform/process_environment.hpp"
#include "platform/windows/utf8_of.hpp"
#include "support/temporary_directory.hpp"

namespace korva::platform {
namespace {

using testsupport::TemporaryDirectory;
using namespace std::chrono_literals;

Path childProgram() {
  auto self = ownExecutable();
  EXPECT_TRUE(self);
  return self ? self->parent_path() / "korva_test_child.exe" : Path();
}

// Launches the child program and records a failure without stopping the test, so a caller must
// check the result for null before using it. The child gets this process's environment unless
// another is given.
std::unique_ptr<Process> start(std::vector<std::string> arguments, const Path& directory,
                               std::vector<std::string> environment = environmentEntries()) {
  auto process = launch({.executable = childProgram(), .arguments = std::move(arguments),
                         .workingDirectory = directory, .environment = std::move(environment)});
  EXPECT_TRUE(process) << (process ? "" : process.error().text());
  return process ? std::move(*process) : nullptr;
}

// Reads output until `marker` has come, or the end of output.
std::string readUntil(Process& process, std::string_view marker) {
  std::string output;
  char buffer[4096];
  // The whole output is searched each time, because a marker can arrive split over two reads. A
  // failed read or the end of output returns what came so far, so the caller must check that the
  // marker is there.
  while (output.find(marker) == std::string::npos) {
    auto count = process.readOutput(buffer);
    if (!count || *count == 0) break;
    output.append(buffer, *count);
  }
  return output;
}

// The marker is text that the child does not print by itself, so the loop ends only at the end of
// output or on a failed read.
std::string readAll(Process& process) { return readUntil(process, std::string_view("\x01never\x01")); }

// Returns the rest of each line that starts with `prefix`, in order: "arg:a\nenv:B=1\narg:\n" with
// "arg:" gives "a" and an empty string. A last line without a newline counts as well.
std::vector<std::string> linesWith(const std::string& output, std::string_view prefix) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string_view line(output.data() + start, end - start);
    if (line.starts_with(prefix)) lines.emplace_back(line.substr(prefix.size()));
    start = end + 1;
  }
  return lines;
}

// True once `path` can be locked here, which means its holder has ended.
bool becomesFree(const Path& path) {
  const auto limit = std::chrono::steady_clock::now() + 60s;
  // The holder's end may take a moment to release the file, so the lock is tried every 50 ms for
  // up to a minute.
  while (std::chrono::steady_clock::now() < limit) {
    if (lockExclusive(path)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(WindowsLaunch, ArgumentsArriveExactlyAsGiven) {
  TemporaryDirectory scratch;
  // Hard cases for a Windows command line, which is one string that the child splits again: an
  // empty argument needs quotes, and the backslash that ends "C:\my dir\" would escape the closing
  // quote unless doubled. %PATH% must arrive unexpanded.
  const std::vector<std::string> arguments = {
      "echo", "plain", "", "two words", "say \"hi\"", "C:\\my dir\\", "trailing\\\\", "a\\\"b", "tab\there",
      "ümlaut ✓", "%PATH%", "-bootstrap_nodes", "/ip4/127.0.0.1/tcp/4001/p2p/12D3KooW"};
  auto process = start(arguments, scratch.path());
  ASSERT_TRUE(process);
  // The output is read to its end before the wait, since a child blocked on a full pipe would
  // never exit.
  const std::string output = readAll(*process);
  EXPECT_EQ(linesWith(output, "arg:"), std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  auto status = process->wait(Context::background());
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
}

TEST(WindowsLaunch, TheEnvironmentIsExactlyTheGivenOneInItsOrderAndTheWorkingDirectoryIsSet) {
  TemporaryDirectory scratch;
  const Path directory = scratch / "companion ✓";
  ASSERT_TRUE(createDirectory(directory));
  // ZED before HOME shows that the entries are not sorted, and p=w that an equals sign within a
  // value survives.
  const std::vector<std::string> environment = {"ZED=last first", "HOME=C:\\c ✓", "USERPROFILE=C:\\c ✓",
                                                "KORVA_REST_API_USERNAME=korva-vesk-local",
                                                "KORVA_REST_API_PASSWORD=p=w"};
  auto process = start({"echo"}, directory, environment);
  ASSERT_TRUE(process);
  const std::string output = readAll(*process);
  std::vector<std::string> seen = linesWith(output, "env:");
  // Wine sets a few variables of its own in every new process (WINE*, SystemDrive, SystemRoot);
  // everything else must be ours, in our order.
  std::erase_if(seen, [](const std::string& entry) {
    return entry.starts_with("WINE") || entry.starts_with("SystemDrive=") || entry.starts_with("SystemRoot=");
  });
  EXPECT_EQ(seen, environment);
  EXPECT_EQ(linesWith(output, "cwd:"), std::vector<std::string>{test::utf8Of(directory)});
  ASSERT_TRUE(process->wait(Context::background()));
}

TEST(WindowsLaunch, AProgramThatCannotRunFailsTheLaunch) {
  TemporaryDirectory scratch;
  const Path notAProgram = scratch / "korvapeer.exe";
  ASSERT_TRUE(createExclusive(notAProgram)->writeAll("MZ but not a program"));
  // A file with only the first bytes of a program, a missing file and a directory: each must fail
  // in launch itself, not as a process that ends early.
  for (const Path& executable : {notAProgram, scratch / "missing.exe", scratch.path()}) {
    SCOPED_TRACE(test::utf8Of(executable));
    auto process = launch({.executable = executable, .arguments = {}, .workingDirectory = scratch.path(),
                           .environment = environmentEntries()});
    EXPECT_FALSE(process);
  }
}

TEST(WindowsLaunch, AnInputPipeCarriesWhatIsWrittenAndItsClosingEndsTheInput) {
  TemporaryDirectory scratch;
  auto process = launch({.executable = childProgram(), .arguments = {"read"}, .workingDirectory = scratch.path(),
                         .environment = environmentEntries(), .inputPipe = true});
  ASSERT_TRUE(process) << process.error().text();
  ASSERT_TRUE((*process)->writeInput("first line\n"));
  // The line comes back while the input is still open, so the data passes through without waiting
  // for the close.
  EXPECT_EQ(readUntil(**process, "first line\n"), "first line\n");
  ASSERT_TRUE((*process)->writeInput("second"));
  (*process)->closeInput();
  EXPECT_EQ(readAll(**process), "second");
  auto status = (*process)->wait(Context::background());
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_EQ((*process)->writeInput("x").error(), kNoInputPipe);
  // Without the pipe the program reads the end of its input at once.
  auto plain = start({"read"}, scratch.path());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->writeInput("x").error(), kNoInputPipe);
  EXPECT_EQ(readAll(*plain), "");
}

TEST(WindowsLaunch, WaitEndsWithTheContextWhileTheProcessRunsOn) {
  TemporaryDirectory scratch;
  auto process = start({"hold", test::utf8Of(scratch / "lock")}, scratch.path());
  ASSERT_TRUE(process);
  // Once "locked" is out, the child only sleeps for five minutes, so it is sure to be running when
  // the wait is cancelled.
  ASSERT_NE(readUntil(*process, "locked\n").find("locked"), std::string::npos);
  const Context context = Context::background().withCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    context.cancel();
  });
  EXPECT_FALSE(process->wait(context));
  canceller.join();
  EXPECT_TRUE(process->running());
  EXPECT_TRUE(process->terminate());
  auto status = process->wait(Context::background());
  ASSERT_TRUE(status);
  // The child itself would exit with 0 or 2 here, so 1 comes from the termination.
  EXPECT_EQ(*status, 1);
  EXPECT_FALSE(process->running());
  EXPECT_TRUE(process->terminate());  // ending an ended process is no failure
  EXPECT_EQ(readAll(*process), "");   // the end of output follows the end of its only writer
}

TEST(WindowsContainment, ClosingTheJobEndsTheProcess) {
  TemporaryDirectory scratch;
  const Path lock = scratch / "held";
  auto process = start({"hold", test::utf8Of(lock)}, scratch.path());
  ASSERT_TRUE(process);
  auto containment = containChild(*process);
  ASSERT_TRUE(containment) << containment.error().text();
  // Without this the job could close before the child had the lock, and the free lock below would
  // prove nothing.
  ASSERT_NE(readUntil(*process, "locked\n").find("locked"), std::string::npos);
  containment->close();
  // The limit is well under the child's five minutes of sleep, so an end within it comes from the
  // job.
  auto status = process->wait(Context::background().withTimeout(60s));
  ASSERT_TRUE(status);
  EXPECT_TRUE(becomesFree(lock));
}

TEST(WindowsContainment, KillingTheContainingProgramEndsWhatItContains) {
  TemporaryDirectory scratch;
  const Path lock = scratch / "held by grandchild";
  // The child plays the companion: it launches and contains a holder of the lock.
  auto companion = start({"contain", test::utf8Of(lock)}, scratch.path());
  ASSERT_TRUE(companion);
  const std::string output = readUntil(*companion, "contained\n");
  ASSERT_NE(output.find("locked\ncontained\n"), std::string::npos) << output;
  // Shows that the grandchild really holds the lock while the companion lives, so that finding it
  // free later means the grandchild has ended.
  auto held = lockExclusive(lock);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), kLockHeld);
  // Forced to end, the companion cannot close anything itself; the system closes its job handle.
  ASSERT_TRUE(companion->terminate());
  ASSERT_TRUE(companion->wait(Context::background().withTimeout(60s)));
  EXPECT_TRUE(becomesFree(lock));
}

}  // namespace
}  // namespace korva::platform
