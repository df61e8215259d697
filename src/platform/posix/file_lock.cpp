#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/descriptor.hpp"
#include "platform/posix/system_error.hpp"

namespace korva::platform {
namespace {

// flock rather than fcntl's record locks: a record lock is dropped when any descriptor of the file in
// this process is closed, and it does not keep a second open of the same file in this process out.
class PosixFileLock final : public FileLock {
 public:
  explicit PosixFileLock(Descriptor file) : file_(std::move(file)) {}

 private:
  Descriptor file_;
};

// O_NONBLOCK so that a pipe under the name cannot hold the open; it changes nothing for a file.
constexpr int kLockOpen = O_NOFOLLOW | O_NONBLOCK;

}  // namespace

Result<std::unique_ptr<FileLock>> lockExclusive(const Path& path) {
  Descriptor file(openRetrying(path, kLockOpen | O_RDWR | O_CREAT | O_EXCL, 0600));
  if (file) {
    // The umask may have taken the owner's own bits away; the file is exactly 0600.
    if (::fchmod(file.get(), 0600) != 0) return fail(systemError("chmod", path, errno));
  } else if (errno == EEXIST) {
    file.reset(openRetrying(path, kLockOpen | O_RDWR));
  }
  if (!file) return fail(systemError("open", path, errno));
  // What was opened may not be what the caller examined: a pipe or a directory put under the name
  // since then is no lock file. (A hard link is: the lock is only ever taken, nothing is written.)
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return fail(systemError("stat", path, errno));
  if (!S_ISREG(status.st_mode)) return fail(Error("open " + path.string() + ": not a regular file", Error::Kind::platform));
  while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return fail(kLockHeld);
    if (errno != EINTR) return fail(systemError("flock", path, errno));
  }
  return std::make_unique<PosixFileLock>(std::move(file));
}

}  // namespace korva::platform
