#pragma once
// An exclusive lock between processes on one file, held while the object lives. The lock belongs to
// the open file itself (flock on POSIX, LockFileEx on Windows), so no other descriptor of this
// process can silently release it, and the system drops it when the process ends in any way.
#include <memory>

#include "core/error.hpp"
#include "platform/platform.hpp"

namespace korva::platform {

class FileLock {
 public:
  virtual ~FileLock() = default;
};

// Opens `path` without following a link, creating it with owner-only permission (0600) when it is
// missing, and takes the lock without waiting. Fails with kind `fixed` and kLockHeld when another
// holder has it, or with the platform's error otherwise.
inline constexpr std::string_view kLockHeld = "the file is locked by another holder";
Result<std::unique_ptr<FileLock>> lockExclusive(const Path& path);

}  // namespace korva::platform
