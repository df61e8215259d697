/*
 * Moves data between memory and an open file through its native handle, reporting system failures
 * with the file's path. Large transfers are cut to fit a DWORD count, and a closed file is marked
 * with kClosed, so closing it again succeeds without a system call.
 */
#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/platform.hpp"
#include "platform/windows/file_info.hpp"
#include "platform/windows/system_error.hpp"

namespace korva::platform {
namespace {

HANDLE native(OpenFile::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// One call moves at most this much; the count is a DWORD.
constexpr std::size_t kLargestTransfer = std::numeric_limits<DWORD>::max() / 2;

}  // namespace

Result<FileInfo> OpenFile::info() const { return handleInfo(native(handle_), path_); }

Result<std::size_t> OpenFile::read(std::span<char> buffer) {
  DWORD count = 0;
  const auto wanted = static_cast<DWORD>(std::min(buffer.size(), kLargestTransfer));
  if (!::ReadFile(native(handle_), buffer.data(), wanted, &count, nullptr)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    return fail(systemError("read", path_, code));
  }
  return static_cast<std::size_t>(count);
}

Status OpenFile::writeAll(std::string_view data) {
  while (!data.empty()) {
    DWORD count = 0;
    const auto wanted = static_cast<DWORD>(std::min(data.size(), kLargestTransfer));
    if (!::WriteFile(native(handle_), data.data(), wanted, &count, nullptr)) {
      return fail(systemError("write", path_, ::GetLastError()));
    }
    // A call may take less than asked, so only the count written is dropped; 5 GiB needs at least
    // three calls. After a failure, what earlier calls wrote stays written.
    data.remove_prefix(count);
  }
  return {};
}

Status OpenFile::sync() {
  if (!::FlushFileBuffers(native(handle_))) return fail(systemError("sync", path_, ::GetLastError()));
  return {};
}

Status OpenFile::close() {
  if (handle_ == kClosed) return {};
  // kClosed is stored before the call, so a failed close is never repeated on a handle value the
  // system may have reused.
  if (!::CloseHandle(native(std::exchange(handle_, kClosed)))) return fail(systemError("close", path_, ::GetLastError()));
  return {};
}

}  // namespace korva::platform
