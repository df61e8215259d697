// Launch through a keeper process (see keeper.hpp). fork and exec rather than posix_spawn: the
// launched program needs PR_SET_PDEATHSIG and the keeper needs PR_SET_CHILD_SUBREAPER, and neither
// can be asked of posix_spawn; the keeper also reports a failed exec (a missing file, a directory,
// no execute permission, a text file without "#!", a missing interpreter) before launch() returns.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/posix/descriptor.hpp"
#include "platform/posix/keeper.hpp"
#include "platform/posix/launch_channels.hpp"
#include "platform/posix/output_pipe.hpp"
#include "platform/posix/system_error.hpp"
#include "platform/process.hpp"

namespace korva::platform {
namespace {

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

  // Waits for the keeper's end or for `wake` to become readable.
  void await(int wake, int timeoutMilliseconds) const {
    pollfd watched[2] = {{exit_.get(), POLLIN, 0}, {wake, POLLIN, 0}};
    (void)::poll(watched, wake >= 0 ? 2 : 1, timeoutMilliseconds);
  }

  // Ends the program and everything it started, and reaps the keeper.
  void end() {
    if (ended()) return;
    requestEnd();
    while (!reap()) await(-1, -1);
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

class PosixProcess final : public Process {
 public:
  PosixProcess(std::int64_t id, LaunchChannels& channels, std::shared_ptr<Keeper> keeper, Path executable,
               bool containable)
      : id_(id),
        containable_(containable),
        output_(std::move(channels.outputRead), std::move(channels.outputWake), executable),
        errors_(std::move(channels.errorsRead)),
        input_(std::move(channels.inputWrite)),
        keeper_(std::move(keeper)),
        executable_(std::move(executable)) {}

  // Nothing outlives the object: a program not waited for is ended here.
  ~PosixProcess() override { keeper_->end(); }

  std::int64_t id() const override { return id_; }

  Result<std::size_t> readOutput(std::span<char> buffer) override { return output_.read(buffer); }

  Result<std::size_t> readErrors(std::span<char> buffer) override {
    if (!errors_) return fail(kNoErrorPipe);
    for (;;) {
      const ssize_t count = ::read(errors_.get(), buffer.data(), buffer.size());
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) return fail(systemError("read errors of", executable_, errno));
    }
  }

  void closeOutput() override { output_.close(); }

  Result<OutputFill> outputFill() override { return output_.fill(); }

  Status writeInput(std::string_view data) override {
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

  void closeInput() override { input_.reset(); }

  bool running() override { return !keeper_->reap(); }

  Result<int> wait(const Context& context) override {
    Descriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) return fail(systemError("eventfd", errno));
    const Context::Registration registration = context.onCancel([descriptor = wake.get()] {
      const std::uint64_t one = 1;
      (void)!::write(descriptor, &one, sizeof one);
    });
    for (;;) {
      if (auto status = keeper_->reap()) return *status;
      if (context.done()) return fail(kWaitStopped);
      int timeout = -1;
      if (auto left = context.remaining()) {
        // Rounded up, so that a deadline a fraction of a millisecond away is not polled in a loop.
        timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*left).count());
      }
      keeper_->await(wake.get(), timeout);
    }
  }

  Status terminate() override {
    keeper_->requestEnd();
    return {};
  }

  const std::shared_ptr<Keeper>& keeper() const { return keeper_; }
  bool containable() const { return containable_; }

 private:
  std::int64_t id_;
  bool containable_;
  OutputPipe output_;
  Descriptor errors_;  // empty without a separate error pipe
  Descriptor input_;  // empty without an input socket or once closed
  std::shared_ptr<Keeper> keeper_;
  Path executable_;
};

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
KeeperPlan keeperPlan(const LaunchTexts& texts, const LaunchChannels& channels, const LaunchSpec& spec) {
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
      .leaveDescendants = spec.leaveDescendants,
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

Result<std::unique_ptr<Process>> launch(const LaunchSpec& spec) {
  const LaunchTexts texts(spec);
  auto channels = openLaunchChannels(
      {.inputPipe = spec.inputPipe, .separateErrors = spec.separateErrors, .outputCapacity = spec.outputCapacity});
  if (!channels) return fail(channels.error());
  const KeeperPlan plan = keeperPlan(texts, *channels, spec);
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
  return std::make_unique<PosixProcess>(report->pid, *channels, std::move(*keeper), spec.executable,
                                        !spec.leaveDescendants);
}

Result<Containment> containChild(Process& process) {
  // The leash is tied at launch, since it must be in place between fork and exec; this hands out
  // its closer.
  auto* own = dynamic_cast<PosixProcess*>(&process);
  if (own == nullptr || !own->containable()) return fail(kCannotContain);
  return Containment([keeper = own->keeper()] { keeper->end(); });
}

}  // namespace korva::platform
