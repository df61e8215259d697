#include "platform/signals.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <system_error>
#include <thread>

#include "platform/posix/descriptor.hpp"
#include "platform/posix/system_error.hpp"
#include "platform/posix/wake.hpp"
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
  PosixSignalCapture(sigset_t previousMask, Descriptor signals, Wake stop)
      : previousMask_(previousMask), signals_(std::move(signals)), stop_(std::move(stop)) {}
  PosixSignalCapture(const PosixSignalCapture&) = delete;
  PosixSignalCapture& operator=(const PosixSignalCapture&) = delete;

  ~PosixSignalCapture() override {
    if (watcher_.joinable()) {
      stop_.raise();
      watcher_.join();
    }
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
  }

  Context context() const override { return context_; }

  // Starts the watcher; without it the destructor still lifts the mask it was given.
  Status watch() {
    try {
      watcher_ = std::thread([this] { watch_(); });
    } catch (const std::system_error& error) {
      return fail(systemError("start signal watcher", error.code().value()));
    }
    return {};
  }

 private:
  void watch_() {
    nameThisThread("signal watcher");
    for (;;) {
      auto awaited = stop_.await(signals_.get(), POLLIN, Context::background());
      if (!awaited || awaited->raised) return;
      if (awaited->events != 0) {
        drain_();
        context_.cancel();
      }
    }
  }

  void drain_() {
    signalfd_siginfo info;
    while (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
  }

  sigset_t previousMask_;
  Descriptor signals_;
  Wake stop_;  // raised when the capture ends
  Context context_ = Context::background().withCancel();
  std::thread watcher_;
};

}  // namespace

Result<std::unique_ptr<SignalCapture>> SignalCapture::start() {
  // Made first, so that its failure leaves the mask as it was.
  auto stop = Wake::open();
  if (!stop) return fail(stop.error());
  sigset_t wanted = capturedSignals();
  sigset_t previous;
  if (int failed = ::pthread_sigmask(SIG_BLOCK, &wanted, &previous); failed != 0) {
    return fail(systemError("sigprocmask", failed));
  }
  Descriptor signals(::signalfd(-1, &wanted, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!signals) {
    Error error = systemError("signalfd", errno);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return fail(error);
  }
  // From here on the capture owns the descriptors and the previous mask: dropping it undoes all.
  auto capture = std::make_unique<PosixSignalCapture>(previous, std::move(signals), std::move(*stop));
  if (auto watching = capture->watch(); !watching) return fail(watching.error());
  return capture;
}

}  // namespace korva::platform
