#pragma once
// Small file operations of the service's state directory.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace korva::wallet {

// Writes through a temporary file and a rename, so that a reader never sees half a file.
Status replaceFile(const std::filesystem::path& path, std::string_view content);
Status appendLine(const std::filesystem::path& path, std::string_view line);
std::optional<std::string> readFile(const std::filesystem::path& path);

}  // namespace korva::wallet
