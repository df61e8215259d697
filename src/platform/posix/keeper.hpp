#pragma once
// The keeper: a small process between this program and a launched program that holds the leash.
//
// Why a process of its own: on Linux nothing in the kernel ends a grandchild when this program is
// killed outright. PR_SET_PDEATHSIG reaches only the launched program itself (it is cleared in every
// child it forks), a process group is left by one setsid(), and a subreaper's own death only hands
// its orphans on to init. The keeper is a subreaper that outlives this program by design: it notices
// this program's death as the end of its control socket (the kernel closes the socket whatever way
// the program ends), and then kills the launched program's group and every descendant that was
// handed to it, until it has no child left.
//
// runKeeper runs in the child of a fork() of a multi-threaded program, so it uses nothing but system
// calls: no allocation, no lock, no C++ library call that could take one. Everything it needs is
// prepared in the plan before the fork.
#include <cstdint>

namespace korva::platform {

struct KeeperPlan {
  const char* executable = nullptr;
  char* const* arguments = nullptr;    // argv, ends with nullptr
  char* const* environment = nullptr;  // envp, ends with nullptr
  const char* workingDirectory = nullptr;  // nullptr: stay where this program is
  int nullDevice = -1;    // /dev/null, open for reading and writing
  int outputWrite = -1;   // the writing end of the output pipe
  int errorsWrite = -1;   // the writing end of a separate error pipe; -1: standard error joins the output
  int inputRead = -1;     // the program's end of the input socket; -1: the null device
  int reportWrite = -1;   // where the keeper reports the launch (one LaunchReport)
  int controlRead = -1;   // this program's control socket: a byte asks for the end, its closing too
  bool leaveDescendants = false;  // the program's own end ends only the keeper, not what it left
};

// What the keeper tells this program once the launch has succeeded or failed.
struct LaunchReport {
  enum Stage : std::int32_t { started = 0, keeper = 1, workingDirectory = 2, execute = 3 };
  std::int32_t pid = 0;    // the launched program's id
  std::int32_t stage = started;
  std::int32_t error = 0;  // errno of the failed stage
};

// The byte that asks the keeper to end the launched program and everything it started.
inline constexpr char kEndRequest = 'k';

// Launches the program, reports, keeps it, and ends with its exit status (128 + the signal number
// when a signal ended it). Never returns.
[[noreturn]] void runKeeper(const KeeperPlan& plan) noexcept;

}  // namespace korva::platform
