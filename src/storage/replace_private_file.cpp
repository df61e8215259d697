/*
 * Replaces a private file through a pending name and a rename, after checking what the path holds
 * now.
 */
#include <string>

#include "platform/platform.hpp"
#include "storage/new_private_file.hpp"
#include "storage/private_files.hpp"

namespace korva::storage {
Status replacePrivateFile(const std::filesystem::path& path, std::string_view data) {
  if (auto examined = platform::examine(path); examined) {
    if (examined->kind != platform::FileKind::regular || !platform::privatePermissions(path, *examined)) {
      return fail(kRefusingReplacement);
    }
  } else if (!examined.error().notFound()) {
    // Only not-found lets the write go on; after another error it is unknown what would be
    // replaced.
    return fail(examined.error());
  }

  return writeThroughPending(path, data, platform::renameReplacing);
}

}  // namespace korva::storage
