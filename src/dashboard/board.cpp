/*
 * Holds the companion's state, its last status and a bounded history, and renders changes as
 * server-sent events with JSON data. A status line from the companion becomes an event at once,
 * while other output collects in its error text.
 */
#include "dashboard/board.hpp"

#include "json/decode.hpp"
#include "json/encode.hpp"

namespace korva::dashboard {

std::string event(std::string_view name, std::string_view data) {
  std::string text;
  // 16 covers the fixed text: 7 for "event: ", 7 for the line break and "data: ", 2 for the
  // closing line breaks.
  text.reserve(name.size() + data.size() + 16);
  text.append("event: ").append(name).append("\ndata: ").append(data).append("\n\n");
  return text;
}

// With slack above kErrorTextLimit, many short lines share one cut instead of each shifting the
// text.
void appendMessage(std::string& text, std::string_view line, std::size_t slack) {
  if (!text.empty()) text.push_back('\n');
  text.append(line);
  if (text.size() > slack) cutMessages(text);
}

// Keeps the newest bytes, so the first line left may start midway.
void cutMessages(std::string& text) {
  if (text.size() > kErrorTextLimit) text.erase(0, text.size() - kErrorTextLimit);
}

std::optional<std::string> Board::companionLine(std::string_view line, std::int64_t now) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto status = json::decode<desktop::DesktopStatus>(line);
  if (status && status->Type == "status") {
    status_ = *status;
    history_.push_back({.At = now, .Status = *status});
    while (history_.size() > historyLimit_) history_.pop_front();
    return event("status", json::encode(history_.back()));
  }
  if (line.empty()) return std::nullopt;
  // Sends no event: the text goes out with the next companion event or snapshot.
  appendMessage(companion_.ErrorText, line);
  return std::nullopt;
}

std::string Board::companionChanged(CompanionView view) {
  companion_ = std::move(view);
  return event("companion", json::encode(companion_));
}

std::string Board::companionRelaunched() {
  status_.reset();
  // Starts from a copy so that fields not reset here carry over; history_ is kept too.
  CompanionView view = companion_;
  view.State = "checking";
  view.ExitStatus.reset();
  view.ErrorText.clear();
  return companionChanged(std::move(view));
}

std::string Board::snapshot() const {
  const Snapshot snapshot{.Companion = companion_,
                          .Status = status_,
                          .History = std::vector<StatusSample>(history_.begin(), history_.end())};
  return event("snapshot", json::encode(snapshot));
}

std::string Board::bye() { return event("bye", "{}"); }

}  // namespace korva::dashboard
