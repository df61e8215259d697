#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.hpp"
#include "platform/posix/descriptor.hpp"

namespace korva::platform {
namespace {

// The kernel keeps POSIX access lists in these two attributes; removing one leaves the plain mode
// bits in charge, which is what protection wants. libacl would only wrap the same calls.
constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

// Whether a removal left no list: it is gone, or there never was one (none set, or no list support
// at all).
bool aclGone(int removal) { return removal == 0 || errno == ENODATA || errno == EOPNOTSUPP || errno == ENOTSUP; }

}  // namespace

// The mode bits are the whole judgement: with an extended access list the group bits are its mask,
// which caps every named entry, so bits for nobody but the owner mean the list grants nothing else.
Status privatePermissions(const Path& path, const FileInfo& /*info: only the Windows form may want it*/) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return fail(kCannotVerifyPermissions);
  if (status.st_uid != ::geteuid()) return fail(kDifferentOwner);
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) return fail(kNotPrivate);
  return {};
}

Status protectPrivatePath(const Path& path, bool directory) {
  // Everything happens on one object opened without following a link, so a name swapped after the
  // open cannot redirect the change to another object.
  const mode_t mode = directory ? 0700 : 0600;
  const int kind = directory ? O_DIRECTORY : 0;
  const Descriptor readable(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | kind));
  if (readable.get() >= 0) {
    // The mode first: while an access list is in place, the mode's group bits are its mask, so this
    // order never lets the old mask stand in as the group's permission.
    if (::fchmod(readable.get(), mode) != 0) return fail(kCannotProtect);
    if (!aclGone(::fremovexattr(readable.get(), kAccessAcl))) return fail(kCannotProtect);
    // A directory's default list is what new files inside would inherit.
    if (directory && !aclGone(::fremovexattr(readable.get(), kDefaultAcl))) return fail(kCannotProtect);
    return {};
  }
  if (errno != EACCES) return fail(kCannotProtect);

  // An object its owner may not read (mode 0200, or a directory made under umask 0777) is still the
  // owner's to change: reach it through a path-only descriptor and its /proc name.
  const Descriptor handle(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC | kind));
  struct stat status {};
  if (handle.get() < 0 || ::fstat(handle.get(), &status) != 0 || S_ISLNK(status.st_mode)) return fail(kCannotProtect);
  const std::string object = "/proc/self/fd/" + std::to_string(handle.get());
  if (::chmod(object.c_str(), mode) != 0) return fail(kCannotProtect);
  if (!aclGone(::removexattr(object.c_str(), kAccessAcl))) return fail(kCannotProtect);
  if (directory && !aclGone(::removexattr(object.c_str(), kDefaultAcl))) return fail(kCannotProtect);
  return {};
}

Status OpenFile::protect() {
  // The object itself, through its descriptor: whatever its name has been pointed at since the
  // creation, no other object is changed.
  const int descriptor = static_cast<int>(handle_);
  if (::fchmod(descriptor, 0600) != 0) return fail(kCannotProtect);
  if (!aclGone(::fremovexattr(descriptor, kAccessAcl))) return fail(kCannotProtect);
  return {};
}

}  // namespace korva::platform
