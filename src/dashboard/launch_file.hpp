#pragma once
// The page's address, access token included, handed to the browser through a file only this user can
// read. A command line (the opener's, the browser's) is open to every local user; a file in a private
// directory is not. The file forwards the browser to the page at once.
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/platform.hpp"

namespace korva::dashboard {

inline constexpr std::string_view kNoLaunchDirectory = "cannot create a private directory for the page's address";

class LaunchFile {
 public:
  // Writes the forwarding page for `url` into a new private directory under `base`.
  static Result<LaunchFile> create(const platform::Path& base, std::string_view url);
  LaunchFile(LaunchFile&& other) noexcept;
  LaunchFile& operator=(LaunchFile&&) = delete;
  LaunchFile(const LaunchFile&) = delete;
  LaunchFile& operator=(const LaunchFile&) = delete;
  // Removes the file and its directory.
  ~LaunchFile();

  const platform::Path& path() const noexcept { return file_; }
  // The file's own address, safe to show on a command line.
  std::string url() const;

 private:
  LaunchFile(platform::Path directory, platform::Path file) : directory_(std::move(directory)), file_(std::move(file)) {}

  platform::Path directory_;
  platform::Path file_;
};

// The forwarding page: a refresh to `url`, a link for a browser that does not follow it, and no
// referrer sent on the way.
std::string launchPage(std::string_view url);

// The file: URL of an absolute path, with every byte outside the unreserved set percent-encoded.
std::string fileUrl(const platform::Path& path);

}  // namespace korva::dashboard
