#include "platform/signals.hpp"

#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "platform/windows/system_error.hpp"

namespace korva::platform {
namespace {

// A console control handler receives no argument of ours, so the one live capture is reached
// through this single slot; it is the only state shared with the handler's thread.
struct Slot {
  std::mutex lock;
  std::condition_variable released;
  const Context* context = nullptr;  // the live capture's context, or none
};
Slot& slot() {
  static Slot instance;
  return instance;
}

BOOL WINAPI onControl(DWORD event) {
  Slot& shared = slot();
  std::unique_lock lock(shared.lock);
  if (shared.context != nullptr) shared.context->cancel();
  switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process as soon as this handler returns from one of these events; hold
      // it until run has finished its shutdown (the system allows a few seconds, then ends it).
      shared.released.wait(lock, [&] { return shared.context == nullptr; });
      return TRUE;
    default:
      // Ctrl+C and Ctrl+Break: absorbed, the cancellation is the whole answer. One that arrives
      // while the capture is being released is dropped too.
      return TRUE;
  }
}

class ConsoleSignalCapture final : public SignalCapture {
 public:
  ConsoleSignalCapture() = default;
  ConsoleSignalCapture(const ConsoleSignalCapture&) = delete;
  ConsoleSignalCapture& operator=(const ConsoleSignalCapture&) = delete;

  ~ConsoleSignalCapture() override {
    {
      Slot& shared = slot();
      std::lock_guard lock(shared.lock);
      shared.context = nullptr;
    }
    slot().released.notify_all();
    ::SetConsoleCtrlHandler(onControl, FALSE);
  }

  Context context() const override { return context_; }

  Status install() {
    {
      Slot& shared = slot();
      std::lock_guard lock(shared.lock);
      shared.context = &context_;
    }
    if (!::SetConsoleCtrlHandler(onControl, TRUE)) {
      const DWORD code = ::GetLastError();
      std::lock_guard lock(slot().lock);
      slot().context = nullptr;
      return fail(systemError("SetConsoleCtrlHandler", code));
    }
    return {};
  }

 private:
  Context context_ = Context::background().withCancel();
};

}  // namespace

Result<std::unique_ptr<SignalCapture>> SignalCapture::start() {
  auto capture = std::make_unique<ConsoleSignalCapture>();
  if (auto installed = capture->install(); !installed) return fail(installed.error());
  return capture;
}

}  // namespace korva::platform
