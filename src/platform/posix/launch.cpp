// Launch through a keeper process (see keeper.hpp). fork and exec rather than posix_spawn: the
// launched program needs PR_SET_PDEATHSIG and the keeper needs PR_SET_CHILD_SUBREAPER, and neither
// can be asked of posix_spawn; the keeper also reports a failed exec (a missing file, a directory,
// no execute permission, a text file without "#!", a missing interpreter) before launch() returns.
#include "platform/posix/launch.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/wait.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/keeper.hpp"
#include "platform/posix/launch_channels.hpp"
#include "platform/posix/system_error.hpp"
#include "platform/posix/wake.hpp"

namespace korva::platform {

// The keeper, as this program sees it: its pidfd, its control socket and the exit status once it has
// been reaped. Shared by the Process and its Containment, so that either may outlive the other.
class Keeper {
 public:
  Keeper(Descriptor exit, Descriptor control) : exit_(std::move(exit)), control_(std::move(control)) {}
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;
  ~Keeper() { end(); }

  // Asks the keeper to kill the program, its group and everything it started. The keeper may have
  // ended already; that is no failure.
  void requestEnd() const noexcept {
    const char request = kEndRequest;
    (void)::send(control_.get(), &request, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  // The exit status once the keeper has ended; never blocks.
  std::optional<int> reap() {
    pollfd exit{exit_.get(), POLLIN, 0};
    if (!ended() && ::poll(&exit, 1, 0) <= 0) return std::nullopt;
    const std::lock_guard lock(mutex_);
    if (status_) return status_;
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(exit_.get()), &info, WEXITED | WNOHANG) != 0 ||
        info.si_pid == 0) {
      return std::nullopt;
    }
    // The keeper ends with the program's status already in the 128 + signal form; a keeper killed
    // by a signal is told the same way.
    status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    return status_;
  }

  // Readable once the keeper has ended.
  int exitDescriptor() const noexcept { return exit_.get(); }

  // Ends the program and everything it started, and reaps the keeper.
  void end() {
    if (ended()) return;
    requestEnd();
    while (!reap()) {
      pollfd watched{exit_.get(), POLLIN, 0};
      (void)::poll(&watched, 1, -1);
    }
  }

 private:
  bool ended() {
    const std::lock_guard lock(mutex_);
    return status_.has_value();
  }

  Descriptor exit_;
  Descriptor control_;
  std::mutex mutex_;
  std::optional<int> status_;
};

namespace {

// The texts of the launch, kept alive for the fork, with the pointer arrays over them.
class Words {
 public:
  explicit Words(std::vector<std::string> texts) : texts_(std::move(texts)) {
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() const { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

struct LaunchTexts {
  explicit LaunchTexts(const LaunchSpec& spec)
      : executable(spec.executable.string()),
        arguments(argumentTexts(executable, spec.arguments)),
        environment(spec.environment),
        workingDirectory(spec.workingDirectory.string()) {}

  static std::vector<std::string> argumentTexts(const std::string& executable, const std::vector<std::string>& rest) {
    std::vector<std::string> texts{executable};
    texts.insert(texts.end(), rest.begin(), rest.end());
    return texts;
  }

  std::string executable;
  Words arguments;
  Words environment;
  std::string workingDirectory;
};

// Everything the keeper needs, made before the fork: after it the keeper may only make system calls.
KeeperPlan keeperPlan(const LaunchTexts& texts, const LaunchChannels& channels, const LaunchOptions& options) {
  return KeeperPlan{
      .executable = texts.executable.c_str(),
      .arguments = texts.arguments.get(),
      .environment = texts.environment.get(),
      .workingDirectory = texts.workingDirectory.empty() ? nullptr : texts.workingDirectory.c_str(),
      .nullDevice = channels.nullDevice.get(),
      .outputWrite = channels.outputWrite.get(),
      .errorsWrite = channels.errorsWrite ? channels.errorsWrite.get() : -1,
      .inputRead = channels.inputRead ? channels.inputRead.get() : -1,
      .reportWrite = channels.reportWrite.get(),
      .controlRead = channels.controlRead.get(),
      .leaveDescendants = options.leaveDescendants,
  };
}

// The forked keeper as a Keeper. Without its pidfd it cannot be watched: closing the control socket
// then ends it and whatever it started, and it is reaped here.
Result<std::shared_ptr<Keeper>> holdKeeper(pid_t keeperId, Descriptor control) {
  Descriptor exit(static_cast<int>(::syscall(SYS_pidfd_open, keeperId, 0U)));
  if (!exit) {
    const int number = errno;
    control.reset();
    int raw = 0;
    while (::waitpid(keeperId, &raw, 0) < 0 && errno == EINTR) {
    }
    return fail(systemError("pidfd_open", number));
  }
  return std::make_shared<Keeper>(std::move(exit), std::move(control));
}

// The keeper's one report; none when it ended without a whole one.
std::optional<LaunchReport> readReport(const Descriptor& reportRead) {
  LaunchReport report{};
  std::size_t received = 0;
  while (received < sizeof report) {
    const ssize_t count = ::read(reportRead.get(), reinterpret_cast<char*>(&report) + received, sizeof report - received);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return std::nullopt;
    received += static_cast<std::size_t>(count);
  }
  return report;
}

std::string_view stageOperation(std::int32_t stage) {
  switch (stage) {
    case LaunchReport::workingDirectory: return "chdir";
    case LaunchReport::execute: return "exec";
    default: return "start";
  }
}

// Why the launch failed, by the stage the keeper reached, with the path that stage concerned.
Error launchFailure(const std::optional<LaunchReport>& report, const LaunchSpec& spec) {
  if (!report) return systemError("start", spec.executable, ECHILD);
  const Path& subject = report->stage == LaunchReport::workingDirectory ? spec.workingDirectory : spec.executable;
  return systemError(stageOperation(report->stage), subject, report->error);
}

}  // namespace

LaunchedProgram::LaunchedProgram(std::int64_t id, Descriptor input, std::shared_ptr<Keeper> keeper, Path executable)
    : id_(id), input_(std::move(input)), keeper_(std::move(keeper)), executable_(std::move(executable)) {}

// Nothing outlives the object: a program not waited for is ended here.
LaunchedProgram::~LaunchedProgram() { keeper_->end(); }

Status LaunchedProgram::writeInput(std::string_view data) {
  if (!input_) return fail(kNoInputPipe);
  while (!data.empty()) {
    // A socket, so that a program that has gone comes back as EPIPE, never as SIGPIPE.
    const ssize_t count = ::send(input_.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return fail(systemError("write input of", executable_, errno));
    data.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

bool LaunchedProgram::running() { return !keeper_->reap(); }

Result<int> LaunchedProgram::wait(const Context& context) {
  auto wake = Wake::open();
  if (!wake) return fail(wake.error());
  const auto registration = wake->raiseOnCancel(context);
  for (;;) {
    if (auto status = keeper_->reap()) return *status;
    if (context.done()) return fail(kWaitStopped);
    (void)wake->await(keeper_->exitDescriptor(), POLLIN, context);
  }
}

void LaunchedProgram::terminate() const noexcept { keeper_->requestEnd(); }

std::function<void()> LaunchedProgram::closer() const {
  return [keeper = keeper_] { keeper->end(); };
}

Result<std::size_t> PipeReader::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t count = ::read(reading_.get(), buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return fail(systemError(operation_, executable_, errno));
  }
}

Result<Started> startProgram(const LaunchSpec& spec, const LaunchOptions& options) {
  const LaunchTexts texts(spec);
  auto channels = openLaunchChannels(
      {.inputPipe = spec.inputPipe, .separateErrors = options.separateErrors, .outputCapacity = options.outputCapacity});
  if (!channels) return fail(channels.error());
  const KeeperPlan plan = keeperPlan(texts, *channels, options);
  const pid_t keeperId = ::fork();
  if (keeperId < 0) return fail(systemError("fork", errno));
  if (keeperId == 0) runKeeper(plan);

  channels->closeKeeperEnds();
  auto keeper = holdKeeper(keeperId, std::move(channels->controlWrite));
  if (!keeper) return fail(keeper.error());
  const std::optional<LaunchReport> report = readReport(channels->reportRead);
  if (!report || report->stage != LaunchReport::started) {
    (*keeper)->end();
    return fail(launchFailure(report, spec));
  }
  return Started{
      .program = std::make_unique<LaunchedProgram>(report->pid, std::move(channels->inputWrite), std::move(*keeper),
                                                   spec.executable),
      .output = std::move(channels->outputRead),
      .errors = std::move(channels->errorsRead),
  };
}

}  // namespace korva::platform
