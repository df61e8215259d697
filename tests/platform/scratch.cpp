/*
 * Prepares and inspects file system objects for tests: modes, owners, access lists, pipes and the
 * immutable flag. A step that a test relies on throws through broken() when it fails, while a step
 * that depends on privileges or support returns false so that the caller can decide. Umask and
 * WorkingDirectory change state shared by the whole process and put it back in their destructors,
 * so nested objects must end in reverse order.
 */
#include "platform/scratch.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace korva::test {
namespace {

// Reads errno, so it has to follow the failed call directly.
[[noreturn]] void broken(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Wraps a path in single quotes for the shell. A quote inside closes the text, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const fs::path& path) {
  std::string text = "'";
  for (const char c : path.string()) {
    if (c == '\'') {
      text += "'\\''";
    } else {
      text += c;
    }
  }
  return text + "'";
}

}  // namespace

void writePlain(const fs::path& path, std::string_view content, unsigned mode) {
  {
    // The inner block closes the file before its mode changes. A separate chmod() is needed
    // because the umask does not apply to it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Forces buffered bytes out, so that a failed write is noticed here and not lost in the
    // destructor.
    if (!out.flush()) broken("write " + path.string());
  }
  if (::chmod(path.c_str(), mode) != 0) broken("chmod " + path.string());
}

unsigned modeOf(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) broken("lstat " + path.string());
  // Keeps the set-user-ID, set-group-ID and sticky bits along with the nine permission bits.
  return status.st_mode & 07777;
}

unsigned ownerOf(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) broken("lstat " + path.string());
  return status.st_uid;
}

void makePipe(const fs::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) broken("mkfifo " + path.string());
}

bool giveToNobody(const fs::path& path) {
  if (::geteuid() != 0) return false;
  if (::lchown(path.c_str(), kNobody, kNobody) != 0) broken("lchown " + path.string());
  return true;
}

bool addAclEntry(const fs::path& path, std::string_view entry, bool defaultList) {
  const std::string command = std::string("setfacl ") + (defaultList ? "-d " : "") + "-m " + std::string(entry) +
                              " " + quoted(path) + " 2>/dev/null";
  // A missing setfacl makes the shell exit with a nonzero status too, so it also gives false.
  return std::system(command.c_str()) == 0;
}

bool hasAcl(const fs::path& path, bool defaultList) {
  const char* name = defaultList ? "system.posix_acl_default" : "system.posix_acl_access";
  // With size 0 the call only asks for the attribute's length; a negative result means absent or
  // unreadable.
  return ::lgetxattr(path.c_str(), name, nullptr, 0) >= 0;
}

bool setImmutable(const fs::path& path, bool immutable) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return false;
  int flags = 0;
  // The present flags are read first so that only the immutable bit changes.
  bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(descriptor);
  return done;
}

// umask() returns the former mask as it sets the new one.
Umask::Umask(unsigned mask) : previous_(::umask(static_cast<mode_t>(mask))) {}
Umask::~Umask() { ::umask(static_cast<mode_t>(previous_)); }

WorkingDirectory::WorkingDirectory(const fs::path& directory) : previous_(fs::current_path()) {
  fs::current_path(directory);
}
WorkingDirectory::~WorkingDirectory() {
  // The overload with an error code does not throw on a failed change, which matters in a
  // destructor.
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

}  // namespace korva::test
