#pragma once
// A whole file as text, for tests and their doubles: a log, a ready file, a copy a stand-in made.
// Empty when the file cannot be read (a directory, a missing file).
#include <filesystem>
#include <string>

namespace korva::testsupport {

std::string readText(const std::filesystem::path& path);

}  // namespace korva::testsupport
