#include "platform/platform.hpp"
#include "storage/private_files.hpp"

namespace korva::storage {

Result<std::filesystem::path> privateJournalDirectory(const std::filesystem::path& path) {
  auto directory = platform::absoluteClean(path.parent_path() / kJournalName);
  if (!directory) return fail(directory.error());
  // Only the journal itself is created: a missing companion directory is the caller's fault to hear about.
  if (auto created = platform::createDirectory(*directory); !created) return fail(created.error());
  auto examined = platform::examine(*directory);
  if (!examined || examined->kind != platform::FileKind::directory) return fail(kJournalNotPrivate);
  // Every time, not only on creation: an existing journal may have been opened up since.
  if (auto protectedDirectory = platform::protectPrivatePath(*directory, true); !protectedDirectory) {
    return fail(protectedDirectory.error());
  }
  if (auto judged = platform::privatePermissions(*directory, *examined); !judged) return fail(judged.error());
  return *directory;
}

}  // namespace korva::storage
