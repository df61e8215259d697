#include "platform/platform.hpp"
#include "storage/private_files.hpp"

namespace korva::storage {

Status privateFile(const std::filesystem::path& path, std::string_view data) {
  auto file = platform::createExclusive(path);
  if (!file) return fail(file.error());
  // Private before the first byte: the content must never be readable by anyone else, not even
  // for a moment.
  if (auto protectedFile = platform::protectPrivatePath(path, false); !protectedFile) return protectedFile;
  if (auto written = file->writeAll(data); !written) return written;
  auto synced = file->sync();
  // Once the content is on stable storage, a failing close loses nothing.
  (void)file->close();
  if (!synced) return synced;
  // The new name must survive a crash too. The content is already safe, so a directory that cannot
  // be flushed does not undo the creation.
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  (void)platform::syncDirectory(parent);
  return synced;
}

}  // namespace korva::storage
