#include <string>

#include "platform/platform.hpp"
#include "storage/new_private_file.hpp"
#include "storage/private_files.hpp"
#include "storage/random_hex.hpp"

namespace korva::storage {

Status writeNewPrivateFile(const std::filesystem::path& path, std::string_view data) {
  auto file = platform::createExclusive(path);
  if (!file) return fail(file.error());
  // Private before the first byte: the content must never be readable by anyone else, not even
  // for a moment. Through the open file rather than its name, so that a name swapped since the
  // creation cannot turn the change on another file.
  if (auto protectedFile = file->protect(); !protectedFile) return protectedFile;
  if (auto written = file->writeAll(data); !written) return written;
  auto synced = file->sync();
  // Once the content is on stable storage, a failing close loses nothing.
  (void)file->close();
  return synced;
}

std::filesystem::path pendingName(const std::filesystem::path& path) {
  constexpr std::string_view kPendingInfix = ".pending-";
  constexpr std::size_t kPendingRandomBytes = 12;
  std::filesystem::path pending = path;
  pending += std::string(kPendingInfix) + randomHex(kPendingRandomBytes);
  return pending;
}

void syncParentDirectory(const std::filesystem::path& path) {
  // The content is already safe, so a directory that cannot be flushed does not undo the creation
  // or rename; it is not reported as a failure that would claim nothing happened.
  (void)platform::syncDirectory(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
}

// The file is written under a temporary name and only then given its own, so a failure or a kill
// half-way (a full disk, an interrupted pair) never leaves a short file at the name: a short
// pairing.json would lock its owner out of a pairing the wallet already counts as used.
Status privateFile(const std::filesystem::path& path, std::string_view data) {
  const std::filesystem::path pending = pendingName(path);
  if (auto written = writeNewPrivateFile(pending, data); !written) {
    (void)platform::remove(pending);
    return written;
  }
  if (auto published = platform::publishExclusive(pending, path); !published) {
    (void)platform::remove(pending);
    return published;
  }
  syncParentDirectory(path);
  return {};
}

}  // namespace korva::storage
