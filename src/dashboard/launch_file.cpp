/*
 * Builds a small forwarding page on disk and ties its lifetime to an object. create() makes a
 * randomly named directory, restricts it, then writes the escaped page into a new file inside. The
 * returned LaunchFile owns both paths and removes them when destroyed, so it has to live until the
 * browser has read the file. url() gives the address to pass to the opener.
 */
#include "dashboard/launch_file.hpp"

#include <utility>

#include "dashboard/access_token.hpp"

namespace korva::dashboard {
namespace {

constexpr std::string_view kDirectoryPrefix = "korvavesk-dashboard-";
constexpr std::string_view kFileName = "open.html";
// A clash with an existing name is all but impossible with 64 random bits; a few tries are plenty.
constexpr int kTries = 4;

// The address lands in a double-quoted attribute, where a bare quote would end the value early.
// For example, "?a=1&b=2" becomes "?a=1&amp;b=2".
std::string escapeHtml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string launchPage(std::string_view url) {
  const std::string target = escapeHtml(url);
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<meta name=\"referrer\" content=\"no-referrer\">\n"
         "<meta http-equiv=\"refresh\" content=\"0;url=" + target + "\">\n<title>Korva Vesk dashboard</title></head>\n"
         "<body><p><a href=\"" + target + "\">Open the Korva Vesk dashboard</a></p></body></html>\n";
}

std::string fileUrl(const platform::Path& path) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  const std::u8string generic = path.generic_u8string();
  std::string out = "file://";
  // A Windows path starts with its drive ("C:/..."); the URL's path still starts with a slash.
  if (!generic.empty() && generic.front() != u8'/') out += '/';
  for (char8_t unit : generic) {
    const auto c = static_cast<unsigned char>(unit);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

Result<LaunchFile> LaunchFile::create(const platform::Path& base, std::string_view url) {
  for (int attempt = 0; attempt < kTries; ++attempt) {
    platform::Path directory = base / (std::string(kDirectoryPrefix) + newAccessToken().substr(0, 16));
    auto created = platform::createDirectory(directory);
    if (!created) return fail(created.error());
    // False without an error means the name was taken, so another random one is tried; a real
    // error ends the attempts at once.
    if (!*created) continue;
    // From here the object owns the directory, so each failed return below also removes what was
    // made so far.
    LaunchFile launch(directory, directory / kFileName);
    // Access is restricted before there is anything to read: first the directory, then the empty
    // file, and only then is the address written.
    if (auto protectedDirectory = platform::protectPrivatePath(directory, true); !protectedDirectory) {
      return fail(protectedDirectory.error());
    }
    auto file = platform::createExclusive(launch.file_);
    if (!file) return fail(file.error());
    if (auto written = file->protect(); !written) return fail(written.error());
    if (auto written = file->writeAll(launchPage(url)); !written) return fail(written.error());
    if (auto closed = file->close(); !closed) return fail(closed.error());
    return launch;
  }
  return fail(kNoLaunchDirectory);
}

// Emptying the source's paths keeps its destructor from deleting files that now belong to the new
// object.
LaunchFile::LaunchFile(LaunchFile&& other) noexcept
    : directory_(std::exchange(other.directory_, {})), file_(std::exchange(other.file_, {})) {}

LaunchFile::~LaunchFile() {
  // An empty path marks a moved-from object. Otherwise the file goes before the directory that
  // holds it, and failures are ignored.
  if (directory_.empty()) return;
  (void)platform::remove(file_);
  (void)platform::remove(directory_);
}

std::string LaunchFile::url() const { return fileUrl(file_); }

}  // namespace korva::dashboard
