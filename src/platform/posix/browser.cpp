#include "platform/browser.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/posix/system_error.hpp"

namespace korva::platform {
namespace {

std::string_view valueOf(const std::vector<std::string>& environment, std::string_view name) {
  for (const std::string& entry : environment) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string_view(entry).substr(name.size() + 1);
    }
  }
  return {};
}

std::string findOpener(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (!entry.starts_with("PATH=")) continue;
    std::string_view path = std::string_view(entry).substr(5);
    while (!path.empty()) {
      const std::size_t colon = path.find(':');
      const std::string_view directory = path.substr(0, colon);
      if (!directory.empty()) {
        const std::string candidate = std::string(directory) + "/xdg-open";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      }
      if (colon == std::string_view::npos) break;
      path.remove_prefix(colon + 1);
    }
  }
  return {};
}

}  // namespace

Path runtimeDirectory(const std::vector<std::string>& environment) {
  for (std::string_view name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const std::string_view value = valueOf(environment, name);
    if (value.starts_with('/')) return Path(std::string(value));
  }
  return "/tmp";
}

Status openInBrowser(std::string_view url, const std::vector<std::string>& environment) {
  const std::string opener = findOpener(environment);
  if (opener.empty()) return fail(kNoBrowser);
  std::string link(url);
  std::vector<char*> arguments{const_cast<char*>(opener.c_str()), link.data(), nullptr};
  std::vector<std::string> entries = environment;
  std::vector<char*> pointers;
  for (std::string& entry : entries) pointers.push_back(entry.data());
  pointers.push_back(nullptr);

  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  // A session of its own: a Ctrl+C meant for this program does not reach the browser it starts.
  // The signals this program blocks or ignores (an interrupt it captures, broken pipes) are its own
  // business: the opener and the browser start with the defaults.
  sigset_t none;
  sigemptyset(&none);
  // Every signal but the C library's own (between the classic ones and SIGRTMIN), which it would set
  // to ignored.
  sigset_t every;
  sigemptyset(&every);
  for (int signal = 1; signal < 32; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) sigaddset(&every, signal);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&every, signal);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &every);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t id = 0;
  const int error = ::posix_spawn(&id, opener.c_str(), nullptr, &attributes, arguments.data(), pointers.data());
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) return fail(systemError("start", opener, error));
  // The opener ends soon (the browser goes on without it); reaping it leaves no zombie behind.
  std::thread([id] {
    int status = 0;
    while (::waitpid(id, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace korva::platform
