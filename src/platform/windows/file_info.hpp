#pragma once
// What an open handle says about its object, in the seam's neutral terms.
#include <windows.h>

#include "core/error.hpp"
#include "platform/platform.hpp"

namespace korva::platform {

// Any reparse point (a symbolic link, a junction, a mount point) counts as a link: none of them is
// the plain file or directory the companion keeps.
Result<FileInfo> handleInfo(HANDLE handle, const Path& path);

// Opens the object at `path` itself, never a reparse point's target, with `access` and the sharing
// of a POSIX descriptor (others may read, write, rename and delete meanwhile).
HANDLE openObject(const Path& path, DWORD access, DWORD disposition, DWORD flags = 0);

}  // namespace korva::platform
