#include <string>

#include "core/scope_exit.hpp"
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

Status writeThroughPending(const std::filesystem::path& path, std::string_view data, NamePending name) {
  const std::filesystem::path pending = pendingName(path);
  ScopeExit removePending([&pending] { (void)platform::remove(pending); });
  if (auto written = writeNewPrivateFile(pending, data); !written) return written;
  if (auto named = name(pending, path); !named) return named;
  removePending.release();
  // The content is already safe, so a directory that cannot be flushed does not undo the creation
  // or rename; it is not reported as a failure that would claim nothing happened.
  (void)platform::syncDirectory(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
  return {};
}

// Through a pending name (a full disk, an interrupted pair): a short pairing.json would lock its
// owner out of a pairing the wallet already counts as used.
Status privateFile(const std::filesystem::path& path, std::string_view data) {
  return writeThroughPending(path, data, platform::publishExclusive);
}

}  // namespace korva::storage
