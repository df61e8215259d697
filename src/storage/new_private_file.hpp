#pragma once
// The common first step of creating and replacing: a new file, private before its first byte, with
// its content on stable storage. Its name in the directory is left for the caller to make durable.
#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace korva::storage {

Status writeNewPrivateFile(const std::filesystem::path& path, std::string_view data);

// Flushes the directory that holds `path`, so a creation or rename there survives a crash.
void syncParentDirectory(const std::filesystem::path& path);

}  // namespace korva::storage
