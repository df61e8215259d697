/*
 * Examines the path anew on each call and asks for permissions only once it is known to be a
 * directory.
 */
#include "pairing/private_directory.hpp"

namespace korva::pairing {

bool isPrivateDirectory(const platform::Path& directory) {
  auto info = platform::examine(directory);
  return info && info->kind == platform::FileKind::directory && platform::privatePermissions(directory, *info);
}

}  // namespace korva::pairing
