#include "platform/platform.hpp"

// The same on every system: a look without following links and a rename that replaces a name.
namespace korva::platform {

Result<RotatedFile> openRotated(const Path& path, const Path& previous) {
  Status kept;
  auto info = examine(path);
  if (info && info->kind == FileKind::regular) {
    // A rename moves names only: whatever lies at `previous` is dropped, a link's target untouched.
    // If the name was swapped after the look, what moves is never opened here either. The earlier
    // file is a convenience: when it cannot be kept, the new one is opened all the same.
    kept = renameReplacing(path, previous);
  } else if (!info && !info.error().notFound()) {
    return fail(info.error());
  }
  auto file = openTruncated(path);
  if (!file) return fail(file.error());
  return RotatedFile{.file = std::move(*file), .kept = std::move(kept)};
}

}  // namespace korva::platform
