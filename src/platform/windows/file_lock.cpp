#include "platform/file_lock.hpp"

#include <windows.h>

#include "platform/windows/file_info.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/system_error.hpp"

namespace korva::platform {
namespace {

// The lock lives on the handle; closing it, or the end of the process, releases it.
class WindowsFileLock final : public FileLock {
 public:
  explicit WindowsFileLock(Handle file) : file_(std::move(file)) {}

 private:
  Handle file_;
};

}  // namespace

Result<std::unique_ptr<FileLock>> lockExclusive(const Path& path) {
  // OPEN_ALWAYS creates a missing file; OPEN_REPARSE_POINT keeps a link from leading elsewhere.
  Handle file(openObject(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL));
  if (!file.valid()) return fail(systemError("open", path, ::GetLastError()));
  const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
  auto info = handleInfo(file.get(), path);
  if (!info) return fail(info.error());
  if (info->kind != FileKind::regular) return fail(systemError("open", path, ERROR_CANT_RESOLVE_FILENAME));
  // A new lock file gets the private list of its own, as POSIX creates it 0600, rather than only what
  // its directory passes on. Should that fail, the inherited list of the private directory (which
  // the caller has judged) still covers it: the lock is not refused for it.
  if (created) (void)protectPrivatePath(path, false);
  OVERLAPPED whole{};
  if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_SHARING_VIOLATION) return fail(kLockHeld);
    return fail(systemError("lock", path, code));
  }
  return std::make_unique<WindowsFileLock>(std::move(file));
}

}  // namespace korva::platform
