#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.hpp"

namespace korva::platform {
namespace {

// The kernel keeps POSIX access lists in these two attributes; removing one leaves the plain mode
// bits in charge, which is what protection wants. libacl would only wrap the same calls.
constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

// True when the list is gone, or there never was one (none set, or no list support at all).
bool removeAcl(int descriptor, const char* name) {
  return ::fremovexattr(descriptor, name) == 0 || errno == ENODATA || errno == EOPNOTSUPP || errno == ENOTSUP;
}

class Descriptor {
 public:
  explicit Descriptor(int descriptor) noexcept : descriptor_(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  int get() const noexcept { return descriptor_; }

 private:
  int descriptor_;
};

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
  // Everything happens on one descriptor opened without following a link, so a name swapped after
  // the open cannot redirect the change to another object.
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (directory ? O_DIRECTORY : 0);
  const Descriptor object(::open(path.c_str(), flags));
  if (object.get() < 0) return fail(kCannotProtect);
  if (!removeAcl(object.get(), kAccessAcl)) return fail(kCannotProtect);
  // A directory's default list is what new files inside would inherit.
  if (directory && !removeAcl(object.get(), kDefaultAcl)) return fail(kCannotProtect);
  if (::fchmod(object.get(), directory ? 0700 : 0600) != 0) return fail(kCannotProtect);
  return {};
}

}  // namespace korva::platform
