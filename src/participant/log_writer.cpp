/*
 * Searches each chunk of output for the marker and then stores what the cap allows. The search
 * comes first and does not depend on the write, so neither a full log nor a failed write hides a
 * marker.
 */
#include "participant/log_writer.hpp"

#include <algorithm>

namespace korva::participant {
namespace {

constexpr std::size_t kKeep = kHistoryLimitMarker.size() - 1;

}  // namespace

Result<std::size_t> LogWriter::Write(std::string_view chunk) {
  const std::size_t n = chunk.size();
  if (!c.historyLimit.load(std::memory_order_relaxed)) {
    // The seam first (the kept tail and the chunk's head), then the chunk itself.
    const std::string seam = tail_ + std::string(chunk.substr(0, kKeep));
    if (seam.find(kHistoryLimitMarker) != std::string::npos || chunk.find(kHistoryLimitMarker) != std::string_view::npos) {
      c.historyLimit.store(true);
    }
    // A chunk under 24 bytes is joined to the old tail, so a marker spread over three or more
    // reads is still found.
    tail_ = n >= kKeep ? std::string(chunk.substr(n - kKeep)) : seam.substr(seam.size() - std::min(seam.size(), kKeep));
  }

  const auto length = static_cast<std::int64_t>(n);
  const std::int64_t total = c.bytes.fetch_add(length) + length;
  // If 10 bytes bring the total to 8388610, the first 8 are kept; once earlier output has filled
  // the cap, this is zero or negative.
  const std::int64_t keep = total <= kLogCap ? length : kLogCap - (total - length);
  if (keep > 0 && !failed_) {
    if (auto written = c.file.writeAll(chunk.substr(0, static_cast<std::size_t>(keep))); !written) {
      failed_ = true;
      return fail(written.error());
    }
  }
  return n;
}

}  // namespace korva::participant
