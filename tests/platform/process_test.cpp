/*
 * Exercises the launching of child processes by running one probe executable in named modes and
 * judging what it prints, how it ends and which processes remain. probe() builds the launch
 * request, readAll() drains the output to its end, and waitLong() turns the ending into a number
 * that a test can compare. Tests about process trees first wait for familyIds(), then open a
 * Watched on those ids while the processes still live, and only then end something. Statuses
 * follow one scheme throughout: the exit code itself, or 128 plus the signal number.
 */
#include "platform/process.hpp"
#include "platform/observed_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/process_environment.hpp"
#include "platform/scratch.hpp"
#include "support/eventually.hpp"

namespace korva::platform {
namespace {

using namespace std::chrono_literals;
using testsupport::TemporaryDirectory;

// The build has to define this macro as the path of the probe executable.
const Path kProbe = KORVA_LAUNCH_PROBE;

// The default environment is taken anew at each call, and a list passed explicitly replaces it
// whole instead of adding to it.
LaunchSpec probe(std::vector<std::string> arguments, std::vector<std::string> environment = environmentEntries()) {
  return {.executable = kProbe, .arguments = std::move(arguments), .workingDirectory = {},
          .environment = std::move(environment)};
}

// Blocks until the output ends. A failed read also returns the text gathered so far, so a failure
// shows up as text shorter than expected.
std::string readAll(Process& process) {
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    auto count = process.readOutput(buffer);
    if (!count || *count == 0) return text;
    text.append(buffer.data(), *count);
  }
}

// The limit turns a hang into a test failure. After a failed wait the result is -1, which no exit
// code or signal status equals; the error text is evaluated only when the expectation fails.
int waitLong(Process& process) {
  auto status = process.wait(Context::background().withTimeout(60s));
  EXPECT_TRUE(status.has_value()) << status.error().text();
  return status.value_or(-1);
}

// Whether this process has any child at all, ended or not.
bool hasChildren() {
  // WNOWAIT leaves an ended child to be reaped by its owner, and WNOHANG keeps the call from
  // blocking on running ones. With children in either state waitid() returns 0; with none it fails
  // with ECHILD.
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

TEST(Launch, GivesExactlyTheEnvironmentDirectoryAndArguments) {
  TemporaryDirectory directory;
  // 0xe9 followed by a space is an incomplete UTF-8 sequence, and 0xff and 0xfe never occur in
  // UTF-8, so any conversion on the way would change or reject the text.
  const std::string notUtf8 = "caf\xe9 \xff\xfe";
  auto spec = probe({"environment"}, {"A=1", "B=two words", "C=" + notUtf8});
  auto process = launch(spec);
  ASSERT_TRUE(process) << process.error().text();
  EXPECT_EQ(readAll(**process), "A=1\nB=two words\nC=" + notUtf8 + "\n");
  EXPECT_EQ(waitLong(**process), 0);

  // A directory whose name is not UTF-8 is reached byte for byte.
  const Path oddDirectory = directory / notUtf8;
  std::filesystem::create_directory(oddDirectory);
  spec = probe({"directory"});
  spec.workingDirectory = oddDirectory;
  process = launch(spec);
  ASSERT_TRUE(process);
  EXPECT_EQ(readAll(**process), oddDirectory.string() + "\n");

  // The empty argument must survive as an argument of its own, which gives the leading blank line
  // in the expected text. The inner space and the double quotes arrive unchanged, as no shell
  // splits or unquotes them.
  process = launch(probe({"arguments", "", "two words", notUtf8, "--x=\"y\""}));
  ASSERT_TRUE(process);
  EXPECT_EQ(readAll(**process), "\ntwo words\n" + notUtf8 + "\n--x=\"y\"\n");
}

TEST(Launch, JoinsOutputAndErrorOnOnePipe) {
  auto process = launch(probe({"streams"}));
  ASSERT_TRUE(process);
  // The error line stands between the two output lines because one pipe keeps the order in which
  // the program wrote to it.
  EXPECT_EQ(readAll(**process), "out\nerr\nout again\n");
  EXPECT_EQ(waitLong(**process), 0);
}

TEST(Input, APipeCarriesWhatIsWrittenAndItsClosingEndsTheInput) {
  auto spec = probe({"echo"});
  spec.inputPipe = true;
  auto process = launch(spec);
  ASSERT_TRUE(process) << process.error().text();
  ASSERT_TRUE((*process)->writeInput("first line\n"));
  std::array<char, 64> buffer{};
  // A single read, since the input is still open and readAll() would wait for an end that has not
  // come. It also shows that the program answers before its input closes.
  auto count = (*process)->readOutput(buffer);
  ASSERT_TRUE(count);
  EXPECT_EQ(std::string(buffer.data(), *count), "first line\n");
  ASSERT_TRUE((*process)->writeInput("second"));
  (*process)->closeInput();
  (*process)->closeInput();  // a second close does nothing
  // The unfinished "second" comes back without a newline of its own, so the closing message
  // follows directly: "secondend of input".
  EXPECT_EQ(readAll(**process), "second" "end of input\n");
  EXPECT_EQ(waitLong(**process), 0);
  // After closeInput() a write reports the same error as for a process launched with no input
  // pipe.
  EXPECT_EQ((*process)->writeInput("x").error(), kNoInputPipe);
}

TEST(Input, WithoutAPipeTheProgramReadsNothingAndWritingFails) {
  auto process = launch(probe({"echo"}));
  ASSERT_TRUE(process);
  EXPECT_EQ((*process)->writeInput("x").error(), kNoInputPipe);
  // The program sees the end of its input at once instead of waiting on the input of the test
  // program.
  EXPECT_EQ(readAll(**process), "end of input\n");
  EXPECT_EQ(waitLong(**process), 0);
}

TEST(Input, WritingToAProgramThatHasEndedFailsWithoutASignal) {
  auto spec = probe({"exit", "0"});
  spec.inputPipe = true;
  auto process = launch(spec);
  ASSERT_TRUE(process);
  // The program must be gone before the writes begin, or they could still land in a pipe that has
  // a reader.
  EXPECT_EQ(waitLong(**process), 0);
  // SIGPIPE keeps its default here: a signal would end the test program.
  Status written;
  // Starts from a successful status and stops at the first failure. The 100 rounds of 65536 bytes,
  // 6553600 in all, bound the loop while allowing for early writes that a pipe might still take
  // in.
  for (int i = 0; i < 100 && written; ++i) written = (*process)->writeInput(std::string(65536, 'x'));
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().text().find("write input of"), std::string::npos) << written.error().text();
}

TEST(Launch, PassesNoDescriptorOfThisProgram) {
  // Neither one opened without close-on-exec (as a careless library might) nor a close-on-exec one.
  const int inheritable = ::open("/dev/null", O_RDONLY);
  const int closeOnExec = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(inheritable, 0);
  auto process = launch(probe({"fds"}));
  ASSERT_TRUE(process);
  // The probe prints each open descriptor followed by a space, so exactly the three standard ones
  // remain.
  EXPECT_EQ(readAll(**process), "0 1 2 \n");
  ::close(inheritable);
  ::close(closeOnExec);
}

TEST(Launch, StartsWithTheDefaultSignalMaskAndDispositions) {
  // A blocked mask and ignored signals are both inherited across exec, whereas handlers fall back
  // to the default by themselves. The test therefore sets up just these two states.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigset_t before;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
  const auto pipeBefore = ::signal(SIGPIPE, SIG_IGN);
  const auto hangupBefore = ::signal(SIGHUP, SIG_IGN);

  // The launch has to happen on this thread and before the restoring calls below, as the signal
  // mask belongs to the calling thread.
  auto process = launch(probe({"signals"}));
  ::signal(SIGHUP, hangupBefore);
  ::signal(SIGPIPE, pipeBefore);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // Checked only after everything is restored: a failing assertion returns at once and would
  // otherwise leave later tests with the changed signals.
  ASSERT_TRUE(process);
  // Both lines have the form of /proc/self/status, where each signal is one bit of a hexadecimal
  // mask; all zeros means nothing blocked and nothing ignored.
  EXPECT_EQ(readAll(**process), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(Launch, ReportsTheExitStatusAndAnEndingSignal) {
  auto process = launch(probe({"exit", "3"}));
  ASSERT_TRUE(process);
  EXPECT_EQ(waitLong(**process), 3);
  EXPECT_FALSE((*process)->running());

  process = launch(probe({"silent"}));
  ASSERT_TRUE(process);
  EXPECT_TRUE((*process)->running());
  ASSERT_TRUE((*process)->terminate());
  // SIGKILL is 9, so the expected status is 137.
  EXPECT_EQ(waitLong(**process), 128 + SIGKILL);
  EXPECT_FALSE((*process)->running());
  EXPECT_TRUE((*process)->terminate()) << "ending an ended process is no failure";
}

// Each case breaks one precondition of execution and expects the failure from launch() itself,
// with the step and the path in its text, not as an exit status of a started process.
TEST(Launch, FailsForWhatTheSystemWillNotExecute) {
  TemporaryDirectory directory;
  test::writePlain(directory / "plain", "echo hello\n", 0644);
  // Has the execute permission but neither a binary format nor a "#!" line. A shell would run such
  // a file itself; here the system's refusal must come through.
  test::writePlain(directory / "text", "echo hello\n", 0755);
  // The script exists, yet the system reports "no such file" because its interpreter is missing;
  // the expected message still names the script.
  test::writePlain(directory / "orphan-script", "#!/no/such/interpreter\necho hello\n", 0755);
  struct Case {
    std::string name;
    Path executable;
    Path workingDirectory;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"missing file", directory / "missing", {}, "exec " + (directory / "missing").string() + ": no such file or directory"},
      {"directory", directory.path(), {}, "exec " + directory.path().string() + ": permission denied"},
      {"no execute permission", directory / "plain", {}, "exec " + (directory / "plain").string() + ": permission denied"},
      {"text without #!", directory / "text", {}, "exec " + (directory / "text").string() + ": exec format error"},
      {"missing interpreter", directory / "orphan-script", {},
       "exec " + (directory / "orphan-script").string() + ": no such file or directory"},
      {"missing working directory", kProbe, directory / "gone", "chdir " + (directory / "gone").string() + ": no such file or directory"},
  };
  // In the last case the executable is the working probe, so only the change of directory can
  // fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto process = launch({.executable = c.executable, .arguments = {"exit", "0"}, .workingDirectory = c.workingDirectory,
                           .environment = {}});
    ASSERT_FALSE(process);
    EXPECT_EQ(process.error().text(), c.want);
    // This also catches a child that has ended but was never reaped, since hasChildren() counts
    // both.
    EXPECT_FALSE(hasChildren()) << "nothing is left running or unreaped";
  }
}

TEST(Wait, EndsWithTheContextAndLeavesTheProcessRunning) {
  auto process = launch(probe({"silent"}));
  ASSERT_TRUE(process);
  // The program in this mode does not end by itself, so only the context can end the wait.
  auto timedOut = (*process)->wait(Context::background().withTimeout(100ms));
  ASSERT_FALSE(timedOut);
  EXPECT_EQ(timedOut.error().text(), kWaitStopped);

  const Context context = Context::background().withCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    context.cancel();
  });
  auto cancelled = (*process)->wait(context);
  // Joined before the assertion below: returning with a joinable thread would end the whole test
  // program through std::terminate().
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().text(), kWaitStopped);
  EXPECT_TRUE((*process)->running());
}

TEST(Output, EndsWhenTheProgramClosesItAndTheProgramRunsOn) {
  auto process = launch(probe({"silent"}));
  ASSERT_TRUE(process);
  // readAll() returns although the program still runs, so the end of the output must not be taken
  // for the end of the process.
  EXPECT_EQ(readAll(**process), "");
  EXPECT_TRUE((*process)->running());
}

TEST(Output, AnEndlessWriterIsEndedByTerminate) {
  auto process = launch(probe({"flood"}));
  ASSERT_TRUE(process);
  std::array<char, 65536> buffer{};
  std::size_t total = 0;
  // The shift binds tighter than the comparison, so the loop reads at least 16 MiB (16777216
  // bytes). That is far beyond a default pipe's capacity and proves that the program keeps writing
  // as room is made.
  while (total < 16u << 20) {
    auto count = (*process)->readOutput(buffer);
    ASSERT_TRUE(count && *count > 0);
    total += *count;
  }
  // Reads on while the process is terminated. The join returns only if ending the program also
  // ends its output.
  std::thread reader([&] { readAll(**process); });
  ASSERT_TRUE((*process)->terminate());
  reader.join();
  EXPECT_EQ(waitLong(**process), 128 + SIGKILL);
}

TEST(Errors, APipeOfTheirOwnKeepsThemApartFromTheOutput) {
  auto process = launchObserved({.launch = probe({"streams"}), .separateErrors = true});
  ASSERT_TRUE(process) << process.error().text();
  std::string errors;
  // The error pipe is drained on a thread of its own, so that neither pipe can fill up and stall
  // the program while the test reads the other.
  std::thread errorReader([&] {
    std::array<char, 4096> buffer{};
    for (;;) {
      auto count = (*process)->readErrors(buffer);
      if (!count || *count == 0) return;
      errors.append(buffer.data(), *count);
    }
  });
  EXPECT_EQ(readAll(**process), "out\nout again\n");
  // The thread appends to errors without a lock, so the text may be looked at only after the join.
  errorReader.join();
  EXPECT_EQ(errors, "err\n");
  EXPECT_EQ(waitLong(**process), 0);

  // The program's end of the error pipe takes descriptor 2 and no other.
  process = launchObserved({.launch = probe({"fds"}), .separateErrors = true});
  ASSERT_TRUE(process);
  EXPECT_EQ(readAll(**process), "0 1 2 \n");

  process = launchObserved({.launch = probe({"exit", "0"})});
  ASSERT_TRUE(process);
  std::array<char, 16> buffer{};
  // Without separateErrors there is no second pipe, and reading from it is an error, not an empty
  // result.
  EXPECT_EQ((*process)->readErrors(buffer).error(), kNoErrorPipe);
}

TEST(Output, ThePipeHasTheAskedCapacityRoundedToPagesAndTellsWhatIsUnread) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Linux rounds a pipe's capacity up to a power of two in pages. With pages of 4096 bytes, 4096
  // stays, 4097 becomes 8192, and 12288 (three pages) becomes 16384.
  for (const auto& [asked, granted] : {std::pair{page, page}, std::pair{page + 1, 2 * page}, std::pair{3 * page, 4 * page}}) {
    SCOPED_TRACE(asked);
    auto process = launchObserved({.launch = probe({"streams"}), .outputCapacity = asked});
    ASSERT_TRUE(process) << process.error().text();
    // Waiting before reading works here because the 18 bytes of output fit even the smallest pipe;
    // they stay in it after the program has ended.
    EXPECT_EQ(waitLong(**process), 0);
    auto fill = (*process)->outputFill();
    ASSERT_TRUE(fill) << fill.error().text();
    EXPECT_EQ(fill->unread, std::string("out\nerr\nout again\n").size());
    EXPECT_EQ(fill->capacity, granted);
    EXPECT_EQ(readAll(**process), "out\nerr\nout again\n");
    EXPECT_EQ((*process)->outputFill()->unread, 0u);
  }

  // A program writing more than fits waits with the pipe full.
  auto process = launchObserved({.launch = probe({"flood"}), .outputCapacity = page});
  ASSERT_TRUE(process);
  // Polled because the program needs time to fill the pipe. The asked capacity is exactly one
  // page, so one page unread means no room is left.
  EXPECT_TRUE(testsupport::eventually([&] { return (*process)->outputFill()->unread == page; }));
  EXPECT_TRUE((*process)->running());
}

// Closing this side's end of the output, with a reader blocked in readOutput() on another thread or
// with none: the reader wakes with the end of the output, and the program's next write finds a broken
// pipe (SIGPIPE, whose default ends it).
TEST(Output, ClosingItWakesTheReaderAndBreaksTheProgramsNextWrite) {
  for (const bool readerBlocked : {true, false}) {
    SCOPED_TRACE(readerBlocked ? "reader blocked" : "no reader");
    auto spec = probe({"echo"});
    spec.inputPipe = true;
    auto process = launchObserved({.launch = spec});
    ASSERT_TRUE(process);
    std::future<Result<std::size_t>> lastRead;
    if (readerBlocked) {
      // One full exchange makes sure that the program is up and waiting for input before the
      // output is closed.
      ASSERT_TRUE((*process)->writeInput("first\n"));
      std::array<char, 64> buffer{};
      auto count = (*process)->readOutput(buffer);
      ASSERT_TRUE(count);
      EXPECT_EQ(std::string(buffer.data(), *count), "first\n");
      // Nothing more comes until the next input: this read blocks.
      lastRead = std::async(std::launch::async, [&process] {
        // Closing may come before this read has begun. It then finds the output already closed and
        // returns 0 all the same, so the outcome does not depend on timing.
        std::array<char, 64> more{};
        return (*process)->readOutput(more);
      });
    }
    (*process)->closeOutput();
    if (readerBlocked) {
      // The wait is bounded because the future of std::async blocks in its destructor: a reader
      // that never woke would hang the test as it returns.
      const bool woke = lastRead.wait_for(60s) == std::future_status::ready;
      if (!woke) (void)(*process)->terminate();  // ends the output, so the reader returns after all
      ASSERT_TRUE(woke);
      auto result = lastRead.get();
      ASSERT_TRUE(result) << result.error().text();
      EXPECT_EQ(*result, 0u);
    }
    std::array<char, 64> buffer{};
    // The fallback of 1 makes an error differ from the expected 0, so only a regular end of the
    // output passes.
    EXPECT_EQ((*process)->readOutput(buffer).value_or(1), 0u);
    EXPECT_EQ((*process)->outputFill().error(), kOutputClosed);
    (*process)->closeOutput();  // a second close does nothing
    // Closing the output does not disturb a program waiting for input. This line makes it write
    // again, and that write raises SIGPIPE (13), giving status 141.
    ASSERT_TRUE((*process)->writeInput("second\n"));
    EXPECT_EQ(waitLong(**process), 128 + SIGPIPE);
  }
}

// The ids in the file that `probe family` writes, once it is there.
std::vector<pid_t> familyIds(const Path& file) {
  for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
    // The file is opened afresh on each round, as it may not exist yet or may hold fewer than
    // three ids.
    std::ifstream in(file);
    std::vector<pid_t> ids;
    for (pid_t id = 0; in >> id;) ids.push_back(id);
    if (ids.size() == 3) return ids;
    std::this_thread::sleep_for(10ms);
  }
  // Empty after 60 seconds without three ids; callers assert the size before they use an element.
  return {};
}

// Watches processes that are not children of this one through pidfds, which name one process and
// never a later one that takes the same number.
class Watched {
 public:
  // The processes must still be alive here, so build this before anything ends them. From then on
  // the descriptors stay valid whatever happens to the numbers.
  explicit Watched(const std::vector<pid_t>& ids) {
    for (const pid_t id : ids) {
      const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, id, 0U));
      EXPECT_GE(descriptor, 0) << "process " << id << " is already gone";
      // A failed open is stored as -1. poll() skips negative descriptors, so such a process counts
      // as not ended.
      descriptors_.push_back(descriptor);
    }
  }
  ~Watched() {
    for (const int descriptor : descriptors_) ::close(descriptor);
  }

  void killAll() const {
    for (const int descriptor : descriptors_) ::syscall(SYS_pidfd_send_signal, descriptor, SIGKILL, nullptr, 0U);
  }

  // Whether any of them has ended by now.
  bool anyEnded() const {
    for (const int descriptor : descriptors_) {
      // A pidfd becomes readable when its process ends, whether or not its parent has reaped it.
      // The zero timeout makes this a look without waiting.
      pollfd exit{descriptor, POLLIN, 0};
      if (::poll(&exit, 1, 0) != 0) return true;
    }
    return false;
  }

  // Whether every one of them has ended within `limit`.
  bool allEndWithin(std::chrono::milliseconds limit) const {
    // One deadline is shared by all processes: with a limit of one second, three of them get one
    // second together, not one each.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (const int descriptor : descriptors_) {
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd exit{descriptor, POLLIN, 0};
        // The remaining time is held at 0 or above, because poll() takes a negative timeout as
        // waiting without end.
        const int ready = ::poll(&exit, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready > 0) break;
        // Zero means that the time is up. A negative result, such as an interruption by a signal,
        // goes round again with the time that is left.
        if (ready == 0) return false;
      }
    }
    return true;
  }

 private:
  // Owned by this object and closed in its destructor, which does not affect the processes
  // themselves.
  std::vector<int> descriptors_;
};

TEST(Terminate, EndsTheGroupAndWhatLeftIt) {
  TemporaryDirectory directory;
  auto process = launch(probe({"family", (directory / "ids").string()}));
  ASSERT_TRUE(process);
  const auto ids = familyIds(directory / "ids");
  ASSERT_EQ(ids.size(), 3u);
  // The first id is the launched program itself; the other two are processes it started.
  EXPECT_EQ(ids[0], (*process)->id());
  const Watched family(ids);
  ASSERT_TRUE((*process)->terminate());
  EXPECT_TRUE(family.allEndWithin(60s));
  EXPECT_EQ(waitLong(**process), 128 + SIGKILL);
}

TEST(Terminate, AProgramEndingByItselfTakesWhatItStartedWithIt) {
  TemporaryDirectory directory;
  auto process = launch(probe({"family", (directory / "ids").string()}));
  ASSERT_TRUE(process);
  const auto ids = familyIds(directory / "ids");
  ASSERT_EQ(ids.size(), 3u);
  const Watched family(ids);
  ::kill(ids[0], SIGTERM);
  // The signal went to the program's own id alone, not through terminate(), so the expected status
  // is 128 + 15 = 143. The others must end as a consequence.
  EXPECT_EQ(waitLong(**process), 128 + SIGTERM);
  EXPECT_TRUE(family.allEndWithin(60s));
}

// Left alone, what the program started outlives its own end, and then belongs to nobody here;
// terminate() while it runs still takes everything.
TEST(Terminate, WithDescendantsLeftOnlyTheProgramsOwnEndSparesThem) {
  for (const bool endsByItself : {true, false}) {
    SCOPED_TRACE(endsByItself ? "ends by itself" : "terminated");
    TemporaryDirectory directory;
    auto process = launchObserved({.launch = probe({"family", (directory / "ids").string()}), .leaveDescendants = true});
    ASSERT_TRUE(process);
    // A process launched to leave its descendants behind refuses containment, which would promise
    // the opposite.
    EXPECT_EQ(containChild(**process).error(), kCannotContain);
    const auto ids = familyIds(directory / "ids");
    ASSERT_EQ(ids.size(), 3u);
    // Watched apart because the two sides differ: the program ends in both rounds, while the
    // others must survive its own end.
    const Watched program({ids[0]});
    const Watched left({ids[1], ids[2]});
    if (endsByItself) {
      ::kill(ids[0], SIGKILL);
      EXPECT_EQ(waitLong(**process), 128 + SIGKILL);
      // The keeper has gone, and with it everything that could have ended them.
      EXPECT_FALSE(left.anyEnded());
      // Nothing else would end the survivors now, so the test has to do it itself.
      left.killAll();
    } else {
      ASSERT_TRUE((*process)->terminate());
      EXPECT_EQ(waitLong(**process), 128 + SIGKILL);
    }
    EXPECT_TRUE(left.allEndWithin(60s));
    EXPECT_TRUE(program.allEndWithin(60s));
  }
}

TEST(Containment, ClosingItOrDroppingTheProcessEndsEverything) {
  for (const bool dropProcess : {false, true}) {
    SCOPED_TRACE(dropProcess ? "process dropped" : "containment closed");
    TemporaryDirectory directory;
    auto process = launch(probe({"family", (directory / "ids").string()}));
    ASSERT_TRUE(process);
    auto containment = containChild(**process);
    ASSERT_TRUE(containment);
    const auto ids = familyIds(directory / "ids");
    ASSERT_EQ(ids.size(), 3u);
    const Watched family(ids);
    if (dropProcess) {
      // Only the process object goes; the containment object still exists, so dropping the process
      // has to be enough by itself.
      process->reset();
    } else {
      containment->close();
      // No wait comes between, so close() must not return while the program still runs.
      EXPECT_FALSE((*process)->running());
    }
    EXPECT_TRUE(family.allEndWithin(60s));
    EXPECT_FALSE(hasChildren());
  }
}

// The companion (this probe in its companion mode) launches and contains a participant that starts a
// child ignoring SIGTERM and one that leaves its group and session; then the companion is killed
// outright. Nothing it started may remain after one second. The companion is spawned directly, not
// through launch(), so that no keeper of this test stands above it to clean up in its place.
TEST(Containment, NothingOutlivesACompanionKilledOutright) {
  TemporaryDirectory directory;
  const std::string ids = (directory / "ids").string();
  // The first entry is the companion's own name. The probe's path is then given again as an
  // argument, followed by the file for the ids; posix_spawn() needs the closing null.
  const char* arguments[] = {kProbe.c_str(), "companion", kProbe.c_str(), ids.c_str(), nullptr};
  pid_t companion = -1;
  // posix_spawn() returns the error number itself, so 0 is success. The cast only fits its
  // parameter type.
  ASSERT_EQ(::posix_spawn(&companion, kProbe.c_str(), nullptr, nullptr, const_cast<char**>(arguments), ::environ), 0);
  const auto family = familyIds(directory / "ids");
  ASSERT_EQ(family.size(), 3u);
  const Watched watched(family);
  // SIGKILL cannot be caught, so no cleanup code in the companion gets to run.
  ASSERT_EQ(::kill(companion, SIGKILL), 0);
  int raw = 0;
  // Reaps the companion, so that the second granted below starts after its end and no child is
  // left for hasChildren() in other tests.
  ASSERT_EQ(::waitpid(companion, &raw, 0), companion);
  EXPECT_TRUE(watched.allEndWithin(1s));
}

}  // namespace
}  // namespace korva::platform
