#include <string>

#include "platform/platform.hpp"
#include "storage/private_files.hpp"
#include "storage/random_hex.hpp"

namespace korva::storage {
namespace {

constexpr std::string_view kPendingInfix = ".pending-";
constexpr std::size_t kPendingRandomBytes = 12;

}  // namespace

Status replacePrivateFile(const std::filesystem::path& path, std::string_view data) {
  if (auto examined = platform::examine(path); examined) {
    if (examined->kind != platform::FileKind::regular || !platform::privatePermissions(path, *examined)) {
      return fail(kRefusingReplacement);
    }
  } else if (!examined.error().notFound()) {
    return fail(examined.error());
  }

  // A fresh random name per attempt, so a pending file left by a crash never blocks a later one.
  std::filesystem::path pending = path;
  pending += std::string(kPendingInfix) + randomHex(kPendingRandomBytes);
  if (auto created = privateFile(pending, data); !created) {
    (void)platform::remove(pending);
    return created;
  }
  if (auto renamed = platform::renameReplacing(pending, path); !renamed) {
    (void)platform::remove(pending);
    return renamed;
  }
  // The rename has already taken effect: a failed flush of the directory cannot undo it, so it is
  // not reported as a failure that would claim the target was left as it was.
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  (void)platform::syncDirectory(parent);
  (void)platform::remove(pending);
  return {};
}

}  // namespace korva::storage
