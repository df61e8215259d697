#pragma once
// The program's one way to the operating system's files and their protection. posix/ and windows/
// each fill it in; no platform type appears here, so no caller changes with the platform.
//
// A failure of the system comes back unchanged as Error kind `platform` (kind `notFound` when the
// object or a directory on its way is missing), with a text such as
// "open /home/ann/companion/pairing.json: file exists". Only the two access operations at the end
// answer with the fixed texts below.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace korva::platform {

using Path = std::filesystem::path;

enum class FileKind { regular, directory, symlink, other };

// Equal identities mean the same object, whatever name led to it.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t object = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileInfo {
  FileKind kind = FileKind::other;
  std::uint64_t size = 0;
  FileIdentity identity;
  // How many names the object has; a second name (a hard link) may lie outside the companion
  // directory, and a write through one name changes the file under all of them.
  std::uint64_t links = 1;
};

// An open file, closed when it goes out of scope; `Handle` is the platform's own, opaque here.
class OpenFile {
 public:
  using Handle = std::intptr_t;
  OpenFile(Handle handle, Path path) noexcept : handle_(handle), path_(std::move(path)) {}
  OpenFile(OpenFile&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)), path_(std::move(other.path_)) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  // What the open object itself is, so a swap of the name since it was examined can be told.
  Result<FileInfo> info() const;
  // Reads up to `buffer.size()` bytes; 0 means the end of the file.
  Result<std::size_t> read(std::span<char> buffer);
  // Writes every byte of `data` or fails.
  Status writeAll(std::string_view data);
  // Makes the open file reachable by the current user alone, as protectPrivatePath(path, false)
  // does, and never another file its name may lead to by now (POSIX: through the descriptor;
  // Windows: through the name, once it is seen to lead to this file). Fails with kCannotProtect.
  Status protect();
  // Flushes the file's content to stable storage.
  Status sync();
  // Closes the file; later calls do nothing.
  Status close();

  const Path& path() const noexcept { return path_; }

 private:
  static constexpr Handle kClosed = -1;
  Handle handle_;
  Path path_;
};

// A directory held open, so that whatever is put under its name later (a link to elsewhere, another
// directory) cannot redirect the files reached through it; `Handle` is the platform's own.
class PinnedDirectory {
 public:
  PinnedDirectory(OpenFile::Handle handle, Path path) noexcept : handle_(handle), path_(std::move(path)) {}
  PinnedDirectory(PinnedDirectory&& other) noexcept
      : handle_(std::exchange(other.handle_, kClosed)), path_(std::move(other.path_)) {}
  PinnedDirectory& operator=(PinnedDirectory&&) = delete;
  PinnedDirectory(const PinnedDirectory&) = delete;
  PinnedDirectory& operator=(const PinnedDirectory&) = delete;
  ~PinnedDirectory();

  // A path that names the directory held open, not whatever bears its name now, while the object
  // lives (Linux: its /proc/self/fd name; Windows: the name, which the open handle keeps from being
  // renamed or removed).
  const Path& path() const noexcept { return path_; }

 private:
  static constexpr OpenFile::Handle kClosed = -1;
  OpenFile::Handle handle_;
  Path path_;
};

// The path that UTF-8 text names, such as a command-line argument. Text inside the program is UTF-8
// on every platform; a plain conversion from std::string would read it in the Windows ANSI code page.
Path utf8Path(std::string_view text);

// Examines the object at `path` itself, never the target of a link.
Result<FileInfo> examine(const Path& path);
// Creates `path` for writing only with owner read and write permission; fails if anything, a link
// included, is already there.
Result<OpenFile> createExclusive(const Path& path);
// Opens `path` for reading; fails if it is a link.
Result<OpenFile> openForReading(const Path& path);
// Opens `path` for writing only as an empty file that no other name shares, with owner read and
// write permission (0600) when created; fails if a link, a pipe, a directory or anything but a
// regular file is there (a pipe would stall the writer or hand the output to whoever reads it).
// Writes never reach a file under another name (a hard link, which may lie anywhere): POSIX gives
// the name a new file, created exclusively, in place of the old one; Windows empties a file of one
// name, held so that its name cannot be taken away meanwhile, and gives any other a new file.
Result<OpenFile> openTruncated(const Path& path);
// What openRotated opened, and how keeping the file it replaced went.
struct RotatedFile {
  OpenFile file;
  Status kept;  // the rename's failure when the earlier file could not take its name (it is then gone)
};
// openTruncated(path) that first keeps the file it replaces: an existing regular file at `path` takes
// the name `previous`, replacing whatever had it (a link or a pipe there is replaced as a name, never
// followed or opened, and nothing is ever written under `previous`). When it cannot (a directory at
// `previous`, say), `path` is opened afresh all the same and `kept` says why. Anything but a regular
// file at `path` stays where it is for openTruncated to refuse.
Result<RotatedFile> openRotated(const Path& path, const Path& previous);
// Holds the directory at `path` open; fails if it is a link (never followed) or not a directory.
Result<PinnedDirectory> pinDirectory(const Path& path);
// Opens a file the user named for reading, following links (a process substitution such as
// /dev/fd/63 is one), without waiting at the open for the writer of a named pipe: a pipe without a
// writer reads as empty at once. Reads wait for a writer that is there.
Result<OpenFile> openUserFile(const Path& path);
// Renames `from` to `to`, replacing a file at `to` in one step.
Status renameReplacing(const Path& from, const Path& to);
// Gives the file at `from` the name `to` in one step, never replacing anything (a link included)
// that is already at `to`: then it fails with the same already-exists error as createExclusive(to).
// `from` is gone afterwards. Windows: a move without replace.
Status publishExclusive(const Path& from, const Path& to);
// Removes a file or an empty directory.
Status remove(const Path& path);
// Creates one directory with owner-only permission (0700) inside an existing parent; true when it
// was created, false when something (not necessarily a directory) already had the name.
Result<bool> createDirectory(const Path& path);
// Creates `path` and every missing directory above it, each with owner-only permission (0700); an
// existing directory is no failure.
Status createDirectories(const Path& path);
// The names in a directory, without "." and "..", in no particular order.
Result<std::vector<std::string>> listDirectory(const Path& path);
// `path` made absolute against the working directory, with ".", ".." and repeated or trailing
// separators taken out.
Result<Path> absoluteClean(const Path& path);
// Flushes a directory's list of names to stable storage, so a creation or rename inside it survives
// a crash.
Status syncDirectory(const Path& path);

inline constexpr std::string_view kCannotVerifyOwnership = "cannot verify local file ownership";
inline constexpr std::string_view kCannotVerifyPermissions = "cannot verify private file permissions";
inline constexpr std::string_view kDifferentOwner = "companion file has a different owner";
inline constexpr std::string_view kNeedsPrivateList = "companion file needs a private access list";
inline constexpr std::string_view kCannotReadList = "cannot read private access list";
inline constexpr std::string_view kUnsupportedList = "unsupported companion access list";
inline constexpr std::string_view kNotPrivate = "companion files must be private to their owner";
inline constexpr std::string_view kCannotIdentifyOwner = "cannot identify local file owner";
inline constexpr std::string_view kCannotConstructList = "cannot construct private access list";
inline constexpr std::string_view kCannotProtect = "cannot protect companion files on this filesystem";

// Succeeds when the object at `path` (never a link's target) belongs to the current user and
// nobody else can reach it; `info` is the caller's own examination of `path`.
Status privatePermissions(const Path& path, const FileInfo& info);
// Makes the object at `path` (never a link's target) reachable by the current user alone, owner
// unchanged; for a directory (`directory` true) that also keeps out what is created inside it later.
Status protectPrivatePath(const Path& path, bool directory);

}  // namespace korva::platform
