#pragma once
// The common first step of creating and replacing: a new file, private before its first byte, with
// its content on stable storage. Its name in the directory is left for the caller to make durable.
#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace korva::storage {

Status writeNewPrivateFile(const std::filesystem::path& path, std::string_view data);

// A fresh temporary name beside `path`: `path` + ".pending-" + 24 random hex digits. A new name per
// attempt, so a pending file left by a crash never blocks a later one.
std::filesystem::path pendingName(const std::filesystem::path& path);

// Flushes the directory that holds `path`, so a creation or rename there survives a crash.
void syncParentDirectory(const std::filesystem::path& path);

}  // namespace korva::storage
