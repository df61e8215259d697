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
    return fail(examined.error());
  }

  const std::filesystem::path pending = pendingName(path);
  if (auto created = writeNewPrivateFile(pending, data); !created) {
    (void)platform::remove(pending);
    return created;
  }
  if (auto renamed = platform::renameReplacing(pending, path); !renamed) {
    (void)platform::remove(pending);
    return renamed;
  }
  syncParentDirectory(path);
  return {};
}

}  // namespace korva::storage
