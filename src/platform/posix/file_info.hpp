/*
 * Translates an already filled stat result into a FileInfo, making no system call itself.
 */
#pragma once
#include <sys/stat.h>

#include "platform/platform.hpp"

namespace korva::platform {

inline FileInfo fileInfo(const struct stat& status) {
  FileInfo info;
  // Pipes, sockets and devices match no branch and keep FileInfo's default kind.
  if (S_ISREG(status.st_mode)) {
    info.kind = FileKind::regular;
  } else if (S_ISDIR(status.st_mode)) {
    info.kind = FileKind::directory;
  } else if (S_ISLNK(status.st_mode)) {
    info.kind = FileKind::symlink;
  }
  info.size = static_cast<std::uint64_t>(status.st_size);
  // Inode numbers repeat across file systems, so the device number is needed too.
  info.identity = {.volume = static_cast<std::uint64_t>(status.st_dev), .object = static_cast<std::uint64_t>(status.st_ino)};
  info.links = static_cast<std::uint64_t>(status.st_nlink);
  return info;
}

}  // namespace korva::platform
