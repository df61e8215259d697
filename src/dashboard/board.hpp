#pragma once
// What the dashboard knows and tells its pages: the companion process's state, its last status line
// and a bounded history of status lines for the charts, each change turned into one Server-Sent
// Event. Only the keys of the status record pass: a status line is decoded into the record and
// written anew, so nothing else the companion might print ever reaches a page. Plain values, no I/O:
// the server owns one and uses it on its I/O thread only.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/status_record.hpp"

namespace korva::dashboard {

// The companion process as the page shows it.
struct CompanionView {
  // "checking" (its pairing is being read), "notPaired", "running", "quitting" or "ended".
  std::string State = "checking";
  std::optional<bool> Paired;
  std::string NodeLabel;
  std::optional<std::int64_t> ExitStatus;  // once it has ended
  std::string ErrorText;                   // what it printed that was not a status line

  friend bool operator==(const CompanionView&, const CompanionView&) = default;
};

// A status line and when it came, in milliseconds since the Unix epoch.
struct StatusSample {
  std::int64_t At = 0;
  desktop::DesktopStatus Status;

  friend bool operator==(const StatusSample&, const StatusSample&) = default;
};

struct Snapshot {
  CompanionView Companion;
  std::optional<desktop::DesktopStatus> Status;
  std::vector<StatusSample> History;

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The most text of the companion's own messages that is kept; older text goes first.
inline constexpr std::size_t kErrorTextLimit = 4096;

// Adds `line` to the companion's messages in `text`, one line each, keeping the last kErrorTextLimit
// bytes. With `slack` the text may grow to that many bytes before it is cut back, which spares a
// flood of short lines a move of the whole text each; cutMessages then gives the last
// kErrorTextLimit bytes.
void appendMessage(std::string& text, std::string_view line, std::size_t slack = kErrorTextLimit);
void cutMessages(std::string& text);

class Board {
 public:
  explicit Board(std::size_t historyLimit = 720) : historyLimit_(historyLimit) {}

  // One line of the companion's output. A status line becomes the "status" event; any other line is
  // kept as the companion's message (its standard error shares the pipe) and yields no event.
  std::optional<std::string> companionLine(std::string_view line, std::int64_t now);
  // The companion's state changed; the "companion" event.
  std::string companionChanged(CompanionView view);
  // Starting the companion afresh: its messages and last status go, the history stays.
  std::string companionRelaunched();

  const CompanionView& companion() const noexcept { return companion_; }
  const std::optional<desktop::DesktopStatus>& status() const noexcept { return status_; }

  // The "snapshot" event a page gets as soon as it connects: everything it needs to draw at once.
  std::string snapshot() const;
  // The "bye" event: the dashboard is ending.
  static std::string bye();

 private:
  std::size_t historyLimit_;
  CompanionView companion_;
  std::optional<desktop::DesktopStatus> status_;
  std::deque<StatusSample> history_;
};

// One Server-Sent Event: its name and a one-line JSON body.
std::string event(std::string_view name, std::string_view data);

}  // namespace korva::dashboard

namespace korva {

template <>
struct json::Schema<dashboard::CompanionView> {
  static constexpr auto fields = std::tuple{
      field("state", &dashboard::CompanionView::State),
      field("paired", &dashboard::CompanionView::Paired),
      field("nodeLabel", &dashboard::CompanionView::NodeLabel),
      field("exitStatus", &dashboard::CompanionView::ExitStatus),
      field("errorText", &dashboard::CompanionView::ErrorText),
  };
};

template <>
struct json::Schema<dashboard::StatusSample> {
  static constexpr auto fields = std::tuple{
      field("at", &dashboard::StatusSample::At),
      field("status", &dashboard::StatusSample::Status),
  };
};

template <>
struct json::Schema<dashboard::Snapshot> {
  static constexpr auto fields = std::tuple{
      field("companion", &dashboard::Snapshot::Companion),
      field("status", &dashboard::Snapshot::Status),
      field("history", &dashboard::Snapshot::History),
  };
};

}  // namespace korva
