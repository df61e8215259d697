// A program for the process and lock tests to launch: each mode shows one thing about how it was
// started, or behaves as a participant might (one that starts and hides children, closes its output,
// floods it), or plays the companion that launches such a participant.
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "launched_program.hpp"
#include "platform/file_lock.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "platform/process_environment.hpp"
#include "platform/signals.hpp"
#include "platform/standard_streams.hpp"

namespace {

using korva::launched::say;
using korva::launched::sleepForever;
using korva::launched::startChild;

std::vector<int> openDescriptors() {
  DIR* directory = ::opendir("/proc/self/fd");
  std::vector<int> open;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const int descriptor = std::stoi(name);
    if (descriptor != ::dirfd(directory)) open.push_back(descriptor);
  }
  ::closedir(directory);
  std::sort(open.begin(), open.end());
  return open;
}

void listDescriptors() {
  const std::vector<int> open = openDescriptors();
  std::string text;
  for (int descriptor : open) text += std::to_string(descriptor) + " ";
  say(text + "\n");
}

void showSignals() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:")) say(line + "\n");
  }
}

// Starts one child that ignores SIGTERM and stays in the group, and one that leaves the group and
// the session; writes "<own id> <first> <second>" to `file` (by rename, so it is read whole).
[[noreturn]] void family(const std::string& file) {
  const pid_t stubborn = startChild([] { ::signal(SIGTERM, SIG_IGN); });
  const pid_t escaped = startChild([] { ::setsid(); });
  {
    std::ofstream out(file + ".part");
    out << ::getpid() << " " << stubborn << " " << escaped << "\n";
  }
  std::rename((file + ".part").c_str(), file.c_str());
  sleepForever();
}

// Launches `probe family <file>` as a contained participant and keeps draining its output.
[[noreturn]] void companion(const std::string& probe, const std::string& file) {
  using namespace korva::platform;
  auto process = launch({.executable = probe,
                         .arguments = {"family", file},
                         .workingDirectory = {},
                         .environment = environmentEntries()});
  if (!process) std::exit(4);
  auto containment = containChild(**process);
  if (!containment) std::exit(5);
  char buffer[256];
  while (true) {
    auto count = (*process)->readOutput(buffer);
    if (!count || *count == 0) break;
  }
  sleepForever();
}

// Standard output is a pipe nobody reads: lines fill it, then a write fails as stalled once its
// deadline passes, and a write still waiting fails as abandoned when its context is cancelled.
// 0 when both held; 10 and up: which step did not.
int stalledOutput() {
  using namespace std::chrono_literals;
  auto out = korva::platform::standardOutput();
  if (!out) return 10;
  const std::string line(100, 'x');
  for (int lines = 0;; ++lines) {
    auto written = (*out)->write(korva::Context::background().withTimeout(200ms), line);
    if (!written) {
      if (written.error().text() != korva::platform::kOutputStalled) return 11;
      break;
    }
    if (lines > 1'000'000) return 12;  // the pipe never filled
  }
  const korva::Context abandoned = korva::Context::background().withCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    abandoned.cancel();
  });
  auto pending = (*out)->write(abandoned, line);
  canceller.join();
  if (pending || pending.error().text() != korva::platform::kOutputAbandoned) return 13;
  return 0;
}

// Signal capture, checked in a process of its own where blocking and raising signals cannot disturb
// the test. "capture <signal>": the signal, then a second one while shutting down, both absorbed.
// "release": after the capture ends, an interrupt has its default effect again (ends this process).
int capture(int signal) {
  auto capture = korva::platform::SignalCapture::start();
  if (!capture) return 10;
  ::kill(::getpid(), signal);
  if (!(*capture)->context().waitFor(std::chrono::seconds(10))) return 11;
  ::kill(::getpid(), signal);  // a second one while shutting down is absorbed too
  ::usleep(50'000);
  return 0;
}

int release() {
  {
    auto capture = korva::platform::SignalCapture::start();
    if (!capture) return 10;
    ::kill(::getpid(), SIGTERM);
    if (!(*capture)->context().waitFor(std::chrono::seconds(10))) return 11;
    ::kill(::getpid(), SIGINT);
  }
  ::usleep(50'000);  // nothing captured while it lived arrives late
  ::kill(::getpid(), SIGINT);
  ::usleep(1'000'000);
  return 12;  // not reached: the default handling ends the process
}

// "capture-without-thread": with no room left for a thread's stack, the capture fails as a value
// (no exception) and leaves the signal mask and the descriptors as they were (10: it started; 11: a
// signal stays blocked; 12: a descriptor stays open; 13: the limit could not be set).
int captureWithoutThread() {
  const std::vector<int> before = openDescriptors();
  unsigned long long pages = 0;
  if (!(std::ifstream("/proc/self/statm") >> pages)) return 13;
  // Room for small allocations, none for a thread's stack (megabytes).
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return 13;
  limit.rlim_cur = pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE)) + (512u << 10);
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return 13;
  auto capture = korva::platform::SignalCapture::start();
  if (capture) return 10;
  sigset_t blocked;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigismember(&blocked, signal) == 1) return 11;
  }
  if (openDescriptors() != before) return 12;
  return 0;
}

// An object whose owner may not read it is still the owner's to protect; run as "nobody" when
// started as root, since root reads anything. Returns the number of failed cases (10 and 11: the
// probe could not set itself up).
int protectUnreadable() {
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
  char scratchName[] = "/tmp/korva-unreadable-XXXXXX";
  if (::mkdtemp(scratchName) == nullptr) return 11;
  const std::filesystem::path scratch = scratchName;
  int failures = 0;
  struct Case {
    const char* name;
    bool directory;
    unsigned before, after;
  };
  for (const Case& c : {Case{"write-only file", false, 0200, 0600}, Case{"unlistable directory", true, 0300, 0700},
                        Case{"directory made under umask 0777", true, 0000, 0700}}) {
    const std::filesystem::path path = scratch / c.name;
    if (c.directory) {
      std::filesystem::create_directory(path);
    } else {
      std::ofstream(path) << "kept";
    }
    std::filesystem::permissions(path, std::filesystem::perms(c.before));
    struct stat status {};
    if (!korva::platform::protectPrivatePath(path, c.directory) || ::lstat(path.c_str(), &status) != 0 ||
        (status.st_mode & 07777) != c.after) {
      ++failures;
    }
  }
  std::filesystem::remove_all(scratch);
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  const std::string mode = words.empty() ? "" : words[0];
  if (mode == "fds") listDescriptors();
  else if (mode == "signals") showSignals();
  else if (mode == "stalled-output") return stalledOutput();
  else if (mode == "environment") {
    for (char** entry = ::environ; *entry != nullptr; ++entry) say(std::string(*entry) + "\n");
  } else if (mode == "directory") {
    char buffer[4096];
    say(std::string(::getcwd(buffer, sizeof buffer)) + "\n");
  } else if (mode == "arguments") {
    for (std::size_t i = 1; i < words.size(); ++i) say(words[i] + "\n");
  } else if (mode == "streams") {
    say("out\n");
    (void)!::write(2, "err\n", 4);
    say("out again\n");
  } else if (mode == "echo") {
    // Standard input back on standard output, then a word for its end.
    char buffer[4096];
    for (;;) {
      const ssize_t count = ::read(0, buffer, sizeof buffer);
      if (count <= 0) break;
      say(std::string_view(buffer, static_cast<std::size_t>(count)));
    }
    say("end of input\n");
  } else if (mode == "exit") {
    return std::stoi(words.at(1));
  } else if (mode == "family") {
    family(words.at(1));
  } else if (mode == "silent") {
    ::close(1);
    ::close(2);
    sleepForever();
  } else if (mode == "flood") {
    const std::string block(65536, 'x');
    for (;;) say(block);
  } else if (mode == "companion") {
    companion(words.at(1), words.at(2));
  } else if (mode == "capture") {
    return capture(std::stoi(words.at(1)));
  } else if (mode == "release") {
    return release();
  } else if (mode == "capture-without-thread") {
    return captureWithoutThread();
  } else if (mode == "protect-unreadable") {
    return protectUnreadable();
  } else if (mode == "lock") {
    // Tries the lock once and says how it went; with "hold", keeps it until killed.
    auto lock = korva::platform::lockExclusive(words.at(1));
    say(lock ? "locked\n" : lock.error().text() + "\n");
    if (lock && words.size() > 2 && words[2] == "hold") sleepForever();
  } else {
    return 2;
  }
  return 0;
}
