/*
 * Reads, writes, syncs and closes an already open file straight through the descriptor held in
 * handle_. Failures come back as errors naming path_, while a read, write or sync interrupted by a
 * signal starts again. close() leaves kClosed in handle_, which ends the use of that descriptor.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.hpp"
#include "platform/posix/file_info.hpp"
#include "platform/posix/system_error.hpp"

namespace korva::platform {
namespace {

int descriptor(OpenFile::Handle handle) { return static_cast<int>(handle); }

}  // namespace

Result<FileInfo> OpenFile::info() const {
  struct stat status {};
  if (::fstat(descriptor(handle_), &status) != 0) return fail(systemError("stat", path_, errno));
  return fileInfo(status);
}

Result<std::size_t> OpenFile::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t count = ::read(descriptor(handle_), buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return fail(systemError("read", path_, errno));
  }
}

Status OpenFile::writeAll(std::string_view data) {
  while (!data.empty()) {
    const ssize_t count = ::write(descriptor(handle_), data.data(), data.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail(systemError("write", path_, errno));
    }
    // One write may take only part: if 4 of 10 bytes go, the next round sends the other 6.
    data.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

Status OpenFile::sync() {
  while (::fsync(descriptor(handle_)) != 0) {
    if (errno != EINTR) return fail(systemError("sync", path_, errno));
  }
  return {};
}

Status OpenFile::close() {
  // A repeated close succeeds here, without touching a descriptor number the system may have
  // reused.
  if (handle_ == kClosed) return {};
  // Never retried: on Linux the descriptor is gone even when close reports EINTR.
  const int result = ::close(descriptor(std::exchange(handle_, kClosed)));
  if (result != 0) return fail(systemError("close", path_, errno));
  return {};
}

}  // namespace korva::platform
