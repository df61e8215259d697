// A program for the process and lock tests to launch: each mode shows one thing about how it was
// started, or behaves as a participant might (one that starts and hides children, closes its output,
// floods it), or plays the companion that launches such a participant.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/file_lock.hpp"
#include "platform/process.hpp"
#include "platform/process_environment.hpp"

namespace {

void say(std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = ::write(1, text.data(), text.size());
    if (count <= 0) std::exit(3);
    text.remove_prefix(static_cast<std::size_t>(count));
  }
}

[[noreturn]] void sleepForever() {
  for (;;) ::pause();
}

void listDescriptors() {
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

pid_t startChild(auto body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    sleepForever();
  }
  return pid;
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

// Launches `helper family <file>` as a contained participant and keeps draining its output.
[[noreturn]] void companion(const std::string& helper, const std::string& file) {
  using namespace korva::platform;
  auto process = launch({.executable = helper,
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

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  const std::string mode = words.empty() ? "" : words[0];
  if (mode == "fds") listDescriptors();
  else if (mode == "signals") showSignals();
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
