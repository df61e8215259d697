#include "support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <utility>

extern char** environ;

namespace korva::testsupport {

namespace {

constexpr std::string_view kSpawnFailed = "test program could not be started";
constexpr std::string_view kProgramHung = "test program did not end in time";

int exitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

Result<ChildProcess> ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                         const std::optional<std::filesystem::path>& output) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    posix_spawn_file_actions_addopen(&actions, 1, output->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return fail(kSpawnFailed);
  return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(other.status_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    status_ = other.status_;
  }
  return *this;
}

ChildProcess::~ChildProcess() { stop(); }

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  if (status_ || pid_ < 0) return status_;
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = exitStatus(raw);
      return status_;
    }
    if (done < 0 || std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<int> ChildProcess::stop(std::chrono::milliseconds grace) {
  if (status_ || pid_ < 0) return status_;
  kill(pid_, SIGTERM);
  if (auto status = wait(grace)) return status;
  kill(pid_, SIGKILL);
  int raw = 0;
  if (waitpid(pid_, &raw, 0) == pid_) status_ = exitStatus(raw);
  return status_;
}

Result<int> runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds limit, const std::optional<std::filesystem::path>& output) {
  auto child = ChildProcess::start(program, arguments, output);
  if (!child) return fail(child.error());
  if (auto status = child->wait(limit)) return *status;
  child->stop(std::chrono::milliseconds(0));
  return fail(kProgramHung);
}

}  // namespace korva::testsupport
