#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/platform.hpp"
#include "platform/posix/descriptor.hpp"
#include "platform/posix/file_info.hpp"
#include "platform/posix/system_error.hpp"

namespace korva::platform {
namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

}  // namespace

Result<FileInfo> examine(const Path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return fail(systemError("lstat", path, errno));
  return fileInfo(status);
}

Result<OpenFile> createExclusive(const Path& path) {
  // O_EXCL also refuses a link at the name, even a dangling one, so nothing is created elsewhere.
  const int descriptor = openRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (descriptor < 0) return fail(systemError("open", path, errno));
  OpenFile file(descriptor, path);
  // The umask may have taken away the owner's own bits; the contract is exactly 0600.
  if (::fchmod(descriptor, 0600) != 0) return fail(systemError("chmod", path, errno));
  return file;
}

Result<OpenFile> openForReading(const Path& path) {
  // O_NONBLOCK so that a pipe swapped in under the name cannot hold the open forever; it changes
  // nothing for a regular file.
  const int descriptor = openRetrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor < 0) return fail(systemError("open", path, errno));
  return OpenFile(descriptor, path);
}

Result<OpenFile> openTruncated(const Path& path) {
  // A link, a pipe or a directory under the name is refused: a pipe would stall the writer or hand
  // the output to whoever reads it, a link would lead elsewhere.
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) {
      return fail(Error("open " + path.string() + ": not a regular file", Error::Kind::platform));
    }
    // An existing file is never opened: it may have a second name elsewhere (a hard link), and no
    // look at the open file settles that, since this name may be taken away a moment later and
    // leave the writes to the file under its other name. It gives way to a new file instead.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(systemError("remove", path, errno));
  } else if (errno != ENOENT) {
    return fail(systemError("lstat", path, errno));
  }
  // Exclusive: whatever is put under the name after the look makes the open fail, never followed.
  const int descriptor = openRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (descriptor < 0) return fail(systemError("open", path, errno));
  return OpenFile(descriptor, path);
}

PinnedDirectory::~PinnedDirectory() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

Result<PinnedDirectory> pinDirectory(const Path& path) {
  // O_DIRECTORY with O_NOFOLLOW refuses a link at the name, a link to a directory included.
  const int descriptor = openRetrying(path, O_PATH | O_DIRECTORY | O_NOFOLLOW);
  if (descriptor < 0) return fail(systemError("open", path, errno));
  // The descriptor's /proc name is resolved by the kernel to the open directory itself, never again
  // through `path`, so files named under it stay inside the directory examined here.
  return PinnedDirectory(descriptor, Path("/proc/self/fd") / std::to_string(descriptor));
}

Result<OpenFile> openUserFile(const Path& path) {
  const int descriptor = openRetrying(path, O_RDONLY | O_NONBLOCK);
  if (descriptor < 0) return fail(systemError("open", path, errno));
  OpenFile file(descriptor, path);
  // Only the open must not wait; a writer that is there is waited for like any slow file.
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(systemError("open", path, errno));
  return file;
}

Status renameReplacing(const Path& from, const Path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(systemError("rename", from, to, errno));
  return {};
}

Status publishExclusive(const Path& from, const Path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == EEXIST) return fail(systemError("open", to, EEXIST));
  // A file system without RENAME_NOREPLACE: a hard link refuses an existing name just as well, and the
  // second name is dropped right after.
  if (errno != EINVAL && errno != ENOSYS) return fail(systemError("rename", from, to, errno));
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return fail(systemError("open", to, EEXIST));
    return fail(systemError("link", from, to, errno));
  }
  if (::unlink(from.c_str()) != 0) return fail(systemError("remove", from, errno));
  return {};
}

Status remove(const Path& path) {
  if (::unlink(path.c_str()) == 0) return {};
  if (errno != EISDIR) return fail(systemError("remove", path, errno));
  if (::rmdir(path.c_str()) != 0) return fail(systemError("remove", path, errno));
  return {};
}

Result<bool> createDirectory(const Path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  if (errno == EEXIST) return false;
  return fail(systemError("mkdir", path, errno));
}

Status createDirectories(const Path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return {};
    return fail(systemError("mkdir", path, ENOTDIR));
  }
  const Path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    if (auto made = createDirectories(parent); !made) return made;
  }
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  const int number = errno;
  // Another process may have made it meanwhile; a directory is all that was asked for.
  if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return {};
  return fail(systemError("mkdir", path, number));
}

Result<std::vector<std::string>> listDirectory(const Path& path) {
  std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(path.c_str()));
  if (!directory) return fail(systemError("open", path, errno));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(systemError("readdir", path, errno));
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

Status syncDirectory(const Path& path) {
  const int descriptor = openRetrying(path, O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return fail(systemError("open", path, errno));
  OpenFile directory(descriptor, path);
  if (auto synced = directory.sync(); !synced) return synced;
  return directory.close();
}

}  // namespace korva::platform
