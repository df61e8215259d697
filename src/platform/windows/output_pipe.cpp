/*
 * Reads a pipe on one thread while another may close it or ask how full it is. mutex_ guards the
 * shared state but is not held during the blocking ReadFile(), so inRead_ tells close() that
 * reading_ is still in use. closed_ is set first, which keeps new reads from starting.
 */
#include "platform/windows/output_pipe.hpp"

#include <algorithm>
#include <chrono>

#include "platform/windows/system_error.hpp"

namespace korva::platform {

Result<std::size_t> readPipe(HANDLE pipe, std::span<char> buffer) {
  DWORD count = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1 << 20));
  if (::ReadFile(pipe, buffer.data(), wanted, &count, nullptr)) return static_cast<std::size_t>(count);
  const DWORD code = ::GetLastError();
  // Every writer has closed its end.
  if (code == ERROR_BROKEN_PIPE) return std::size_t{0};
  return fail(systemError("read", code));
}

Result<std::size_t> OutputPipe::read(std::span<char> buffer) {
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return std::size_t{0};
    if (readerId_ != ::GetCurrentThreadId()) {
      // GetCurrentThread() gives a pseudo-handle, which in close() would mean the closing thread,
      // so a real handle is made whenever the reading thread changes.
      HANDLE self = nullptr;
      if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
        return fail(systemError("read", ::GetLastError()));
      }
      reader_ = Handle(self);
      readerId_ = ::GetCurrentThreadId();
    }
    inRead_ = true;
  }
  // The handle stays open until inRead_ is cleared: close() waits for that.
  Result<std::size_t> result = readPipe(reading_.get(), buffer);
  const std::lock_guard lock(mutex_);
  inRead_ = false;
  left_.notify_all();
  // A cancelled read comes back as an error; after a close it counts as the end of output, and any
  // bytes just read are dropped.
  if (closed_) return std::size_t{0};
  return result;
}

void OutputPipe::close() {
  std::unique_lock lock(mutex_);
  if (closed_) return;
  closed_ = true;
  while (inRead_) {
    ::CancelSynchronousIo(reader_.get());
    // The wait releases the lock, which the reader needs to clear inRead_.
    left_.wait_for(lock, std::chrono::milliseconds(1));
  }
  reading_.reset();
}

Result<OutputFill> OutputPipe::fill() {
  const std::lock_guard lock(mutex_);
  // Unlike read(), which returns 0, this fails once the pipe is closed.
  if (closed_) return fail(kOutputClosed);
  DWORD unread = 0;
  if (!::PeekNamedPipe(reading_.get(), nullptr, 0, nullptr, &unread, nullptr)) {
    return fail(systemError("PeekNamedPipe", ::GetLastError()));
  }
  // This end reads: its quota is the inbound one.
  DWORD capacity = 0;
  if (!::GetNamedPipeInfo(reading_.get(), nullptr, nullptr, &capacity, nullptr)) {
    return fail(systemError("GetNamedPipeInfo", ::GetLastError()));
  }
  return OutputFill{.unread = unread, .capacity = capacity};
}

}  // namespace korva::platform
