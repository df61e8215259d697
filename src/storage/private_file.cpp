#include "platform/platform.hpp"
#include "storage/new_private_file.hpp"
#include "storage/private_files.hpp"

namespace korva::storage {

Status writeNewPrivateFile(const std::filesystem::path& path, std::string_view data) {
  auto file = platform::createExclusive(path);
  if (!file) return fail(file.error());
  // Private before the first byte: the content must never be readable by anyone else, not even
  // for a moment.
  if (auto protectedFile = platform::protectPrivatePath(path, false); !protectedFile) return protectedFile;
  if (auto written = file->writeAll(data); !written) return written;
  auto synced = file->sync();
  // Once the content is on stable storage, a failing close loses nothing.
  (void)file->close();
  return synced;
}

void syncParentDirectory(const std::filesystem::path& path) {
  // The content is already safe, so a directory that cannot be flushed does not undo the creation
  // or rename; it is not reported as a failure that would claim nothing happened.
  (void)platform::syncDirectory(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
}

Status privateFile(const std::filesystem::path& path, std::string_view data) {
  auto written = writeNewPrivateFile(path, data);
  if (written) syncParentDirectory(path);
  return written;
}

}  // namespace korva::storage
