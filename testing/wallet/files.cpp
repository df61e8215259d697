/*
 * Replaces, appends to and reads whole files in binary mode, reporting failure by value.
 */
#include "wallet/files.hpp"

#include <fstream>
#include <sstream>

#include "wallet/identifiers.hpp"

namespace korva::wallet {

namespace {
constexpr std::string_view kWriteFailed = "state file could not be written";
}

Status replaceFile(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path temporary = path;
  // The temporary file sits beside its target, so the rename stays within one directory.
  temporary += ".tmp-" + randomHex(4);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    // Stream errors stick, so this one test covers opening, writing and flushing. The enclosing
    // block closes the file before the rename.
    if (!out) return fail(kWriteFailed);
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return fail(kWriteFailed);
  }
  return {};
}

Status appendLine(const std::filesystem::path& path, std::string_view line) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << line << '\n';
  out.flush();
  if (!out) return fail(kWriteFailed);
  return {};
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file gives an empty string, whereas one that cannot be opened gives none.
  return text.str();
}

}  // namespace korva::wallet
