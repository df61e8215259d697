#include <string>

#include "platform/platform.hpp"
#include "storage/private_files.hpp"

namespace korva::storage {

Result<std::string> readPrivate(const std::filesystem::path& path) {
  auto examined = platform::examine(path);
  if (!examined) return fail(examined.error());
  if (examined->kind != platform::FileKind::regular || !platform::privatePermissions(path, *examined) ||
      examined->size > kReadLimit) {
    return fail(kNotPrivateRegularFile);
  }
  auto file = platform::openForReading(path);
  if (!file) return fail(file.error());
  // The name may have been pointed at another object between the look and the open.
  auto opened = file->info();
  if (!opened) return fail(opened.error());
  if (opened->kind != platform::FileKind::regular || opened->identity != examined->identity ||
      opened->size > kReadLimit) {
    return fail(kNotPrivateRegularFile);
  }
  // One byte more than the limit tells a file that grew (or reported a false size) from one that
  // ends right at the limit, without reading further.
  std::string content(kReadLimit + 1, '\0');
  std::size_t filled = 0;
  while (filled < content.size()) {
    auto count = file->read(std::span(content).subspan(filled));
    if (!count) return fail(count.error());
    if (*count == 0) break;
    filled += *count;
  }
  if (filled > kReadLimit) return fail(kNotPrivateRegularFile);
  content.resize(filled);
  return content;
}

}  // namespace korva::storage
