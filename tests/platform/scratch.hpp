#pragma once
// The means to spoil what lies in a test's temporary directory (modes, foreign owners, access-list
// entries, the immutable flag), for the tests of the platform seam and of private storage.
#include <filesystem>
#include <string_view>

#include "support/read_text.hpp"
#include "support/temporary_directory.hpp"

namespace korva::test {

namespace fs = std::filesystem;

// Writes `content` to `path` the ordinary way, then sets exactly `mode`.
void writePlain(const fs::path& path, std::string_view content, unsigned mode = 0600);
// The permission bits of the object itself, never a link's target.
unsigned modeOf(const fs::path& path);
unsigned ownerOf(const fs::path& path);
void makePipe(const fs::path& path);

// The unprivileged account that Debian always has.
inline constexpr unsigned kNobody = 65534;
// Gives `path` itself to "nobody"; false when this process may not (it is not root).
bool giveToNobody(const fs::path& path);

// Adds one entry such as "u:nobody:r" to the access list of `path` (its default list with
// `defaultList`) through setfacl; false when the tool or the file system lacks support.
bool addAclEntry(const fs::path& path, std::string_view entry, bool defaultList = false);
// Whether `path` carries an extended access list (or, with `defaultList`, a default list).
bool hasAcl(const fs::path& path, bool defaultList = false);

// Sets or clears the flag that forbids every change to `path`; false when not allowed or supported.
bool setImmutable(const fs::path& path, bool immutable);

// Sets the process's umask for the lifetime of the object.
class Umask {
 public:
  explicit Umask(unsigned mask);
  ~Umask();
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  unsigned previous_;
};

// Runs in `directory` for the lifetime of the object.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const fs::path& directory);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  fs::path previous_;
};

}  // namespace korva::test
