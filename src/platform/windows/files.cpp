#include <windows.h>

#include "platform/platform.hpp"
#include "platform/windows/file_info.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"

namespace korva::platform {

HANDLE openObject(const Path& path, DWORD access, DWORD disposition, DWORD flags) {
  // BACKUP_SEMANTICS lets a directory be opened too; OPEN_REPARSE_POINT opens a link itself.
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, flags | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

Result<FileInfo> handleInfo(HANDLE handle, const Path& path) {
  BY_HANDLE_FILE_INFORMATION details{};
  if (!::GetFileInformationByHandle(handle, &details)) return fail(systemError("stat", path, ::GetLastError()));
  FileInfo info;
  if ((details.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    info.kind = FileKind::symlink;
  } else if ((details.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = FileKind::directory;
  } else if (::GetFileType(handle) == FILE_TYPE_DISK) {
    info.kind = FileKind::regular;
  }
  info.size = (static_cast<std::uint64_t>(details.nFileSizeHigh) << 32) | details.nFileSizeLow;
  info.identity = {.volume = details.dwVolumeSerialNumber,
                   .object = (static_cast<std::uint64_t>(details.nFileIndexHigh) << 32) | details.nFileIndexLow};
  info.links = details.nNumberOfLinks;
  return info;
}

Result<FileInfo> examine(const Path& path) {
  const Handle object(openObject(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING));
  if (!object.valid()) return fail(systemError("lstat", path, ::GetLastError()));
  return handleInfo(object.get(), path);
}

Result<OpenFile> createExclusive(const Path& path) {
  // CREATE_NEW also refuses a link at the name, even a dangling one, so nothing is created elsewhere.
  // Without the read-only attribute: the owner may read and write, the nearest thing to mode 0600.
  HANDLE handle = openObject(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return fail(systemError("open", path, ::GetLastError()));
  return OpenFile(reinterpret_cast<OpenFile::Handle>(handle), path);
}

Result<OpenFile> openForReading(const Path& path) {
  Handle file(openObject(path, GENERIC_READ, OPEN_EXISTING));
  if (!file.valid()) return fail(systemError("open", path, ::GetLastError()));
  // The open did not follow a link; refuse the link itself, as O_NOFOLLOW does.
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return fail(systemError("open", path, ::GetLastError()));
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(systemError("open", path, ERROR_CANT_RESOLVE_FILENAME));
  }
  return OpenFile(reinterpret_cast<OpenFile::Handle>(file.release()), path);
}

Result<OpenFile> openTruncated(const Path& path) {
  // Without FILE_SHARE_DELETE: while the handle is open, nobody can rename or remove this name, so a
  // file found to have no other name keeps it while it is emptied and written.
  Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
  if (!file.valid()) return fail(systemError("open", path, ::GetLastError()));
  auto info = handleInfo(file.get(), path);
  if (!info) return fail(info.error());
  // A link, a directory or a device planted under the name is refused, never written through.
  if (info->kind != FileKind::regular) {
    return fail(Error("open " + displayPath(path) + ": not a regular file", Error::Kind::platform));
  }
  if (info->links != 1) {
    // A file with a second name (a hard link, which may lie anywhere) would take the emptying and
    // every write under that name too: the name gets a file of its own, the other names keep theirs.
    file.reset();
    if (!::DeleteFileW(path.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
      return fail(systemError("remove", path, ::GetLastError()));
    }
    Handle fresh(openObject(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
    if (!fresh.valid()) return fail(systemError("open", path, ::GetLastError()));
    return OpenFile(reinterpret_cast<OpenFile::Handle>(fresh.release()), path);
  }
  if (!::SetEndOfFile(file.get())) return fail(systemError("truncate", path, ::GetLastError()));
  return OpenFile(reinterpret_cast<OpenFile::Handle>(file.release()), path);
}

PinnedDirectory::~PinnedDirectory() {
  if (handle_ != kClosed) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<PinnedDirectory> pinDirectory(const Path& path) {
  // Without FILE_SHARE_DELETE, nobody can rename or remove the directory while the handle is open,
  // so its name keeps leading to this directory; OPEN_REPARSE_POINT opens a link itself, refused below.
  Handle directory(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!directory.valid()) return fail(systemError("open", path, ::GetLastError()));
  auto info = handleInfo(directory.get(), path);
  if (!info) return fail(info.error());
  if (info->kind != FileKind::directory) return fail(systemError("open", path, ERROR_DIRECTORY));
  return PinnedDirectory(reinterpret_cast<OpenFile::Handle>(directory.release()), path);
}

Result<OpenFile> openUserFile(const Path& path) {
  // Links are followed, as the user named the file; a named pipe without a server fails at once.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(systemError("open", path, ::GetLastError()));
  return OpenFile(reinterpret_cast<OpenFile::Handle>(handle), path);
}

Status publishExclusive(const Path& from, const Path& to) {
  // A move without REPLACE_EXISTING refuses any name already taken, a link included.
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
  const DWORD code = ::GetLastError();
  // The same words as createExclusive's refusal of an existing name.
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return fail(systemError("open", to, ERROR_FILE_EXISTS));
  return fail(systemError("rename", from, to, code));
}

Status renameReplacing(const Path& from, const Path& to) {
  // WRITE_THROUGH: the move is on disk when the call returns, which POSIX gets from syncing the
  // directory afterwards.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(systemError("rename", from, to, ::GetLastError()));
  }
  return {};
}

Status remove(const Path& path) {
  if (::DeleteFileW(path.c_str())) return {};
  const DWORD code = ::GetLastError();
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  const bool directory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!directory) return fail(systemError("remove", path, code));
  if (!::RemoveDirectoryW(path.c_str())) return fail(systemError("remove", path, ::GetLastError()));
  return {};
}

Result<bool> createDirectory(const Path& path) {
  // The mode 0700 of POSIX has no Windows form; the caller's protectPrivatePath is the protection.
  if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
  const DWORD code = ::GetLastError();
  if (code == ERROR_ALREADY_EXISTS) return false;
  return fail(systemError("mkdir", path, code));
}

Status createDirectories(const Path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    return fail(systemError("mkdir", path, ERROR_DIRECTORY));
  }
  const Path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    if (auto made = createDirectories(parent); !made) return made;
  }
  if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
  const DWORD code = ::GetLastError();
  // Another process may have made it meanwhile; a directory is all that was asked for.
  const DWORD now = ::GetFileAttributesW(path.c_str());
  if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  return fail(systemError("mkdir", path, code));
}

Result<std::vector<std::string>> listDirectory(const Path& path) {
  WIN32_FIND_DATAW found{};
  const Path pattern = path / L"*";
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return fail(systemError("open", path, ::GetLastError()));
  std::vector<std::string> names;
  DWORD code = ERROR_NO_MORE_FILES;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(utf8Text(name));
  } while (::FindNextFileW(search, &found) || (code = ::GetLastError()) != ERROR_NO_MORE_FILES);
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) return fail(systemError("readdir", path, code));
  return names;
}

Status syncDirectory(const Path& /*path*/) {
  // Windows cannot flush a directory's names: NTFS journals them itself, and the one rename whose
  // lasting matters is made with MOVEFILE_WRITE_THROUGH.
  return {};
}

}  // namespace korva::platform
