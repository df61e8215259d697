#pragma once
// The only ways the companion creates, reads and replaces its own files, so that no byte of pairing
// data, keys or configuration ever lies in a file another account could open.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace korva::storage {

// The largest file readPrivate returns; every file it serves is small.
inline constexpr std::size_t kReadLimit = 65536;
inline constexpr std::string_view kJournalName = "txpin-journal";

inline constexpr std::string_view kNotPrivateRegularFile = "expected a private regular file";
inline constexpr std::string_view kRefusingReplacement = "refusing to replace a non-private regular file";
inline constexpr std::string_view kJournalNotPrivate = "journal must be a private local directory";

// Creates `path`, which must not exist, makes it private before writing `data`, and flushes it and
// its name in the directory to stable storage. The name appears only once the whole content is
// written and flushed, and is never taken from an existing file or link; a failure leaves nothing.
Status privateFile(const std::filesystem::path& path, std::string_view data);

// The whole content of `path`, which must be a private regular file of at most kReadLimit bytes;
// a missing file gives the system's not-found error.
Result<std::string> readPrivate(const std::filesystem::path& path);

// Makes `path` a private file holding exactly `data`, whether or not it existed; readers see the
// old or the new content, never a mix. A failure leaves `path` as it was.
Status replacePrivateFile(const std::filesystem::path& path, std::string_view data);

// Creates (or checks) the private journal directory beside the file `path` and returns its
// absolute, cleaned path.
Result<std::filesystem::path> privateJournalDirectory(const std::filesystem::path& path);

}  // namespace korva::storage
