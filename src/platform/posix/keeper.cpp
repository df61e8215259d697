#include "platform/posix/keeper.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>

namespace korva::platform {
namespace {

void closeRange(unsigned first, unsigned last) noexcept {
  if (first > last) return;
  if (::syscall(SYS_close_range, first, last, 0U) == 0) return;
  // Kernels before 5.9: one by one, up to the descriptor limit.
  rlimit limit{};
  unsigned end = last;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur - 1 < end) {
    end = static_cast<unsigned>(limit.rlim_cur - 1);
  }
  if (end > 65535) end = 65535;
  for (unsigned descriptor = first; descriptor <= end && descriptor >= first; ++descriptor) {
    ::close(static_cast<int>(descriptor));
  }
}

// Closes every descriptor from 3 on except those in `keep`, so nothing of this program's open files
// (the run lock among them) lives on in the keeper or in the launched program.
template <std::size_t N>
void closeAllExcept(std::array<int, N> keep) noexcept {
  std::sort(keep.begin(), keep.end());
  unsigned from = 3;
  for (const int descriptor : keep) {
    if (descriptor < static_cast<int>(from)) continue;
    closeRange(from, static_cast<unsigned>(descriptor) - 1);
    from = static_cast<unsigned>(descriptor) + 1;
  }
  closeRange(from, ~0U);
}

bool writeAll(int descriptor, const void* data, std::size_t size) noexcept {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t count = ::write(descriptor, bytes, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

// True only when all `size` bytes came; the end of the pipe before that is false.
bool readAll(int descriptor, void* data, std::size_t size) noexcept {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t count = ::read(descriptor, bytes, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

// The launched program must not inherit this program's blocked signals (run blocks interrupt and
// termination for its signal watcher) or ignored ones (SIGPIPE among them). Handlers are reset by
// exec anyway; the keeper itself needs none.
void resetSignals() noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) {
    if (number == SIGKILL || number == SIGSTOP) continue;
    ::sigaction(number, &action, nullptr);  // the C library's own signals refuse; that is fine
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Ends this forked process with `status` through the system call itself. _exit is a library call
// that a sanitizer runtime intercepts: it would finish its own bookkeeping inherited from this
// program (threads it never saw end here) and could change the status the keeper hands on.
[[noreturn]] void exitNow(int status) noexcept {
  ::syscall(SYS_exit_group, status);
  __builtin_unreachable();
}

int exitStatus(int raw) noexcept { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

[[noreturn]] void failLaunch(int descriptor, LaunchReport::Stage stage, int error) noexcept {
  const LaunchReport report{.pid = 0, .stage = stage, .error = error};
  writeAll(descriptor, &report, sizeof report);
  exitNow(127);
}

// In the launched program's own process, between fork and exec.
[[noreturn]] void becomeProgram(const KeeperPlan& plan, int errorWrite, pid_t keeper) noexcept {
  // Its own group, so that one signal reaches everything it starts that does not leave the group.
  ::setpgid(0, 0);
  // Dies with the keeper even if the keeper is killed outright. The keeper has one thread, so the
  // signal cannot come early from a thread of it ending; the keeper may have died before the prctl,
  // which getppid tells.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failLaunch(errorWrite, LaunchReport::keeper, errno);
  if (::getppid() != keeper) exitNow(127);
  if (plan.workingDirectory != nullptr && ::chdir(plan.workingDirectory) != 0) {
    failLaunch(errorWrite, LaunchReport::workingDirectory, errno);
  }
  // Without an input socket standard input stays the null device: the keeper's own.
  if ((plan.inputRead >= 0 && ::dup2(plan.inputRead, 0) < 0) || ::dup2(plan.outputWrite, 1) < 0 ||
      ::dup2(plan.errorsWrite >= 0 ? plan.errorsWrite : plan.outputWrite, 2) < 0) {
    failLaunch(errorWrite, LaunchReport::keeper, errno);
  }
  closeAllExcept(std::array{errorWrite});
  ::execve(plan.executable, plan.arguments, plan.environment);
  // Never retried through a shell: a file the system will not execute is a failed launch.
  failLaunch(errorWrite, LaunchReport::execute, errno);
}

// Sends SIGKILL to every child of the keeper; false when the list of children cannot be read.
bool killChildren() noexcept {
  const int list = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (list < 0) return false;
  char buffer[512];
  long number = -1;
  for (;;) {
    const ssize_t count = ::read(list, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    for (ssize_t i = 0; i < count; ++i) {
      const char c = buffer[i];
      if (c >= '0' && c <= '9') {
        number = (number < 0 ? 0 : number) * 10 + (c - '0');
      } else {
        // An unreaped child's id cannot pass to another process, so this reaches the right one.
        if (number > 0) ::kill(static_cast<pid_t>(number), SIGKILL);
        number = -1;
      }
    }
  }
  if (number > 0) ::kill(static_cast<pid_t>(number), SIGKILL);
  ::close(list);
  return true;
}

// Kills and reaps every child until none is left: what the program started and that lost its
// parent comes to the keeper as a child (subreaper), and is killed in the next round.
int collect(pid_t program) noexcept {
  int status = -1;
  for (;;) {
    const bool listed = killChildren();
    int raw = 0;
    const pid_t done = ::waitpid(-1, &raw, WNOHANG);
    if (done == program) status = exitStatus(raw);
    if (done > 0 || (done < 0 && errno == EINTR)) continue;
    if (done < 0) break;  // no child left
    if (!listed) {
      // Without /proc the keeper cannot name escaped descendants; it still reaps the program.
      while (status < 0) {
        if (::waitpid(program, &raw, 0) == program) status = exitStatus(raw);
        else if (errno != EINTR) break;
      }
      break;
    }
    ::poll(nullptr, 0, 5);
  }
  return status < 0 ? 127 : status;
}

// Before the program is reaped its id still names its group, so this cannot reach a stranger.
int endProgram(pid_t program) noexcept {
  ::kill(-program, SIGKILL);
  ::kill(program, SIGKILL);
  return collect(program);
}

// The program's status once it has ended by itself; what it left running stays.
int reapProgram(pid_t program) noexcept {
  int raw = 0;
  for (;;) {
    if (::waitpid(program, &raw, 0) == program) return exitStatus(raw);
    if (errno != EINTR) return 127;
  }
}

// Waits for the program's end (`exit`, its pidfd), a request to end it, or this program's death.
int keep(int control, pid_t program, int exit, bool leaveDescendants) noexcept {
  for (;;) {
    pollfd watched[2] = {{control, POLLIN, 0}, {exit, POLLIN, 0}};
    const int ready = ::poll(watched, 2, -1);
    if (ready < 0 && errno != EINTR) break;
    if (watched[0].revents != 0) {
      char byte = 0;
      const ssize_t count = ::read(control, &byte, 1);
      // The end of the socket is this program's end, whichever way it came.
      if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN) || byte == kEndRequest) break;
    }
    if (watched[1].revents != 0) {
      if (leaveDescendants) return reapProgram(program);
      break;
    }
  }
  return endProgram(program);
}

}  // namespace

void runKeeper(const KeeperPlan& plan) noexcept {
  for (int standard = 0; standard < 3; ++standard) ::dup2(plan.nullDevice, standard);
  closeAllExcept(
      std::array{plan.nullDevice, plan.outputWrite, plan.errorsWrite, plan.inputRead, plan.reportWrite, plan.controlRead});
  resetSignals();
  // A group of its own, so that a signal to this program's group (Ctrl+C at a terminal) does not end
  // the keeper before this program has stopped the launched one in its own way.
  ::setpgid(0, 0);
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1UL) != 0) failLaunch(plan.reportWrite, LaunchReport::keeper, errno);

  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) failLaunch(plan.reportWrite, LaunchReport::keeper, errno);
  const pid_t self = ::getpid();
  const pid_t program = ::fork();
  if (program < 0) failLaunch(plan.reportWrite, LaunchReport::keeper, errno);
  if (program == 0) becomeProgram(plan, errorPipe[1], self);
  ::close(errorPipe[1]);
  // From this side too, so that the group exists before anyone signals it.
  ::setpgid(program, program);

  LaunchReport report{};
  const bool failed = readAll(errorPipe[0], &report, sizeof report);  // exec closed it without a word
  ::close(errorPipe[0]);
  if (failed) {
    int raw = 0;
    while (::waitpid(program, &raw, 0) < 0 && errno == EINTR) {
    }
    report.pid = program;
    writeAll(plan.reportWrite, &report, sizeof report);
    exitNow(127);
  }
  // launch() has already required pidfd of this kernel, so a failure here is a lack of resources:
  // the launch fails rather than watch the program some lesser way.
  const int exit = static_cast<int>(::syscall(SYS_pidfd_open, program, 0U));
  if (exit < 0) {
    const int error = errno;
    (void)endProgram(program);
    failLaunch(plan.reportWrite, LaunchReport::keeper, error);
  }
  report = LaunchReport{.pid = program, .stage = LaunchReport::started, .error = 0};
  writeAll(plan.reportWrite, &report, sizeof report);
  ::close(plan.reportWrite);
  ::close(plan.outputWrite);
  if (plan.errorsWrite >= 0) ::close(plan.errorsWrite);
  if (plan.inputRead >= 0) ::close(plan.inputRead);
  ::close(plan.nullDevice);
  exitNow(keep(plan.controlRead, program, exit, plan.leaveDescendants));
}

}  // namespace korva::platform
