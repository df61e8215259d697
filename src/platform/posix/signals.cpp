#include "platform/signals.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <thread>

#include "platform/posix/system_error.hpp"
#include "platform/thread_name.hpp"

namespace korva::platform {
namespace {

sigset_t capturedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

constexpr int kCaptured[] = {SIGINT, SIGTERM, SIGHUP};

// The signals are blocked in the calling thread (and so in every thread it starts later) and read
// from a signalfd by a watcher thread: no handler runs in signal context and no global is needed.
// A process started meanwhile must reset its signal mask, since a blocked mask is inherited.
class PosixSignalCapture final : public SignalCapture {
 public:
  PosixSignalCapture(sigset_t previousMask, int signals, int stop)
      : previousMask_(previousMask), signals_(signals), stop_(stop), watcher_([this] { watch_(); }) {}

  ~PosixSignalCapture() override {
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    watcher_.join();
    // A signal still pending must be dropped, not delivered with its default action once the mask is
    // lifted; one may arrive at any moment up to the unmasking. Ignoring a signal discards its pending
    // instances and any that come meanwhile; the dispositions come back only after the unmasking.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous[std::size(kCaptured)];
    for (std::size_t i = 0; i < std::size(kCaptured); ++i) ::sigaction(kCaptured[i], &ignore, &previous[i]);
    drain_();
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    for (std::size_t i = 0; i < std::size(kCaptured); ++i) ::sigaction(kCaptured[i], &previous[i], nullptr);
    ::close(signals_);
    ::close(stop_);
  }

  Context context() const override { return context_; }

 private:
  void watch_() {
    nameThisThread("signal watcher");
    for (;;) {
      pollfd fds[2] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents != 0) {
        drain_();
        context_.cancel();
      }
    }
  }

  void drain_() {
    signalfd_siginfo info;
    while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
  }

  sigset_t previousMask_;
  int signals_;
  int stop_;
  Context context_ = Context::background().withCancel();
  std::thread watcher_;
};

}  // namespace

Result<std::unique_ptr<SignalCapture>> SignalCapture::start() {
  sigset_t wanted = capturedSignals();
  sigset_t previous;
  if (int failed = ::pthread_sigmask(SIG_BLOCK, &wanted, &previous); failed != 0) {
    return fail(systemError("sigprocmask", failed));
  }
  int signals = ::signalfd(-1, &wanted, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals < 0) {
    Error error = systemError("signalfd", errno);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return fail(error);
  }
  int stop = ::eventfd(0, EFD_CLOEXEC);
  if (stop < 0) {
    Error error = systemError("eventfd", errno);
    ::close(signals);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return fail(error);
  }
  return std::make_unique<PosixSignalCapture>(previous, signals, stop);
}

}  // namespace korva::platform
