#include "platform/standard_streams.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "platform/windows/handle.hpp"
#include "platform/windows/system_error.hpp"

namespace korva::platform {
namespace {

// How often a reader waiting on a pipe looks for new bytes. A synchronous read of an anonymous pipe
// cannot be woken reliably (CancelSynchronousIo misses a read that has not begun yet), so a pipe is
// read only once it holds something; the context's end wakes the wait at once.
constexpr DWORD kPipeLook = 10;

class WindowsStandardInput final : public InputStream {
 public:
  explicit WindowsStandardInput(Handle wake) : wake_(std::move(wake)) {}

  Result<std::size_t> read(const Context& context, std::span<char> buffer) override {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    // No standard input at all reads as its end.
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return 0;
    ::ResetEvent(wake_.get());
    auto registration = context.onCancel([this] { ::SetEvent(wake_.get()); });
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1 << 20));
    if (::GetFileType(input) == FILE_TYPE_PIPE) {
      for (;;) {
        if (context.done()) return fail(kInputAbandoned);
        DWORD available = 0;
        if (!::PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
          const DWORD code = ::GetLastError();
          if (code == ERROR_BROKEN_PIPE) return 0;
          return fail(systemError("read stdin", code));
        }
        if (available > 0) return readOnce(input, buffer.data(), std::min(wanted, available));
        ::WaitForSingleObject(wake_.get(), kPipeLook);
      }
    }
    if (context.done()) return fail(kInputAbandoned);
    // A file or the null device answers at once; a console answers a whole line.
    return readOnce(input, buffer.data(), wanted);
  }

 private:
  static Result<std::size_t> readOnce(HANDLE input, char* data, DWORD wanted) {
    DWORD count = 0;
    if (::ReadFile(input, data, wanted, &count, nullptr)) return static_cast<std::size_t>(count);
    const DWORD code = ::GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
    return fail(systemError("read stdin", code));
  }

  Handle wake_;
};

}  // namespace

Result<std::unique_ptr<InputStream>> standardInput() {
  Handle wake(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!wake.valid()) return fail(systemError("CreateEvent", ::GetLastError()));
  return std::make_unique<WindowsStandardInput>(std::move(wake));
}

// Windows raises no signal for a closed pipe: the write itself fails, which is what is wanted.
void ignoreBrokenPipe() {}

}  // namespace korva::platform
