#include "supervision/operator_log.hpp"

#include <cstdio>
#include <mutex>

#include "core/decimal.hpp"
#include "json/utf8.hpp"

namespace korva::supervision {

struct OperatorLog::State {
  Sink sink;
  Clock clock;
  std::mutex mutex;  // lines whole and in order, whichever thread tells
  std::string desired;
  std::string phase;  // phase and error code as last told
};

std::string rfc3339(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss clock{seconds - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

OperatorLog::OperatorLog(Sink sink, Clock clock) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->clock = std::move(clock);
}

void OperatorLog::write(std::string_view message) const {
  if (!state_) return;
  std::string line = rfc3339(state_->clock());
  line += ' ';
  // Error texts may carry what a participant or the wallet sent: a line feed, a carriage return or
  // an escape sequence in one would forge lines or act on the terminal reading the log.
  utf8::appendEscaped(line, message, {});
  line += '\n';
  std::lock_guard lock(state_->mutex);
  state_->sink(line);
}

void OperatorLog::desiredState(std::string_view desired) const {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->desired == desired) return;
    state_->desired = desired;
  }
  write(std::string(kLogDesiredState) + std::string(desired));
}

void OperatorLog::phase(std::string_view phase, std::string_view errorCode, const std::optional<std::string>& head,
                        std::int64_t peers) const {
  if (!state_) return;
  std::string told(phase);
  if (!errorCode.empty()) told += " " + std::string(errorCode);
  {
    std::lock_guard lock(state_->mutex);
    if (state_->phase == told) return;
    state_->phase = told;
  }
  std::string line = std::string(kLogPhase) + told;
  // The participant's head is shown only as the number it should be: any other text it sends could
  // pass for more of the line.
  if (head && wholeDecimal(*head) && peers >= 0) {
    line += ", head " + *head + ", " + std::to_string(peers) + (peers == 1 ? " peer" : " peers");
  }
  write(line);
}

}  // namespace korva::supervision
