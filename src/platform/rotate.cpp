#include "platform/platform.hpp"

// The same on every system: a look without following links and a rename that replaces a name.
namespace korva::platform {

Result<OpenFile> openRotated(const Path& path, const Path& previous) {
  auto info = examine(path);
  if (info && info->kind == FileKind::regular) {
    // A rename moves names only: whatever lies at `previous` is dropped, a link's target untouched.
    // If the name was swapped after the look, what moves is never opened here either.
    if (auto kept = renameReplacing(path, previous); !kept) return fail(kept.error());
  } else if (!info && !info.error().notFound()) {
    return fail(info.error());
  }
  return openTruncated(path);
}

}  // namespace korva::platform
