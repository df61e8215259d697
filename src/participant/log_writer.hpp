#pragma once
// The sink of the participant's output: node.log up to its cap, and the history-limit marker spotted
// wherever it appears, past the cap and across the edges of reads too.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/platform.hpp"

namespace korva::participant {

inline constexpr std::string_view kLogFileName = "node.log";
// The previous start's log, kept for one more start: the output before a crash outlives the restart.
inline constexpr std::string_view kPreviousLogFileName = "node.log.1";
inline constexpr std::int64_t kLogCap = 8388608;
inline constexpr std::string_view kHistoryLimitMarker = "PARTICIPANT_HISTORY_LIMIT";

// What the output leaves behind for the rest of the program to read.
struct OutputLog {
  explicit OutputLog(platform::OpenFile log) : file(std::move(log)) {}

  platform::OpenFile file;                 // node.log
  std::atomic<bool> historyLimit = false;  // the marker has appeared; never cleared
  std::atomic<std::int64_t> bytes = 0;     // output received so far, written or not
};

// Used by the one thread that drains the output.
class LogWriter {
 public:
  explicit LogWriter(OutputLog& output) : c(output) {}

  // Takes one chunk: scans it, counts it, and writes what still fits under the cap. Its full length,
  // or the error of a failed write; after a failure nothing more is written, though later chunks
  // are still counted and scanned.
  Result<std::size_t> Write(std::string_view chunk);

 private:
  OutputLog& c;
  // The end of the output so far, one byte short of the marker: a marker split by a read completes
  // with the next chunk.
  std::string tail_;
  bool failed_ = false;
};

}  // namespace korva::participant
