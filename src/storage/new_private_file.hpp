#pragma once
// What creating and replacing share: a new file, private before its first byte, with its content on
// stable storage, written under a pending name and only then given its own.
#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace korva::storage {

Status writeNewPrivateFile(const std::filesystem::path& path, std::string_view data);

// A fresh temporary name beside `path`: `path` + ".pending-" + 24 random hex digits. A new name per
// attempt, so a pending file left by a crash never blocks a later one.
std::filesystem::path pendingName(const std::filesystem::path& path);

// Writes `data` to a new private file under a pending name beside `path`, gives it `path` through
// `name` (from the pending name to `path`) and makes that name durable. However it fails, the pending
// file is removed: a failure or a kill half-way never leaves a short file at `path`.
using NamePending = Status (*)(const std::filesystem::path& pending, const std::filesystem::path& path);
Status writeThroughPending(const std::filesystem::path& path, std::string_view data, NamePending name);

}  // namespace korva::storage
