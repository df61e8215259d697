#pragma once
// The operator's log of `run` (KORVAVESK_LOG=1): one line per change, each behind an RFC 3339 UTC
// timestamp, on standard error, for a journal to keep. It tells what happened, never a secret: no
// token, password, key or signature, only states, heights, counts and the program's error texts.
// Off (the default) it writes nothing at all, so every output stays as it is without it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korva::supervision {

inline constexpr std::string_view kLogDesiredState = "desired state ";
inline constexpr std::string_view kLogParticipantStarted = "participant started";
inline constexpr std::string_view kLogParticipantStartFailed = "participant start failed: ";
inline constexpr std::string_view kLogParticipantStopped = "participant stopped";
inline constexpr std::string_view kLogParticipantExited = "participant exited";
inline constexpr std::string_view kLogPhase = "phase ";
inline constexpr std::string_view kLogParticipantNotAsked = "participant not asked: ";
inline constexpr std::string_view kLogRewardSigned = "reward heartbeat signed at head ";
inline constexpr std::string_view kLogRewardNotSigned = "reward heartbeat not signed: ";
inline constexpr std::string_view kLogExchangeFailed = "wallet exchange failed: ";
inline constexpr std::string_view kLogShuttingDown = "shutting down";  // ": " and the error that ends run, if one does
inline constexpr std::string_view kLogFinalReportSent = "final report sent";
inline constexpr std::string_view kLogFinalReportFailed = "final report failed: ";

// "2026-12-17T21:30:00Z": UTC, whole seconds.
std::string rfc3339(std::chrono::system_clock::time_point time);

class OperatorLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // Takes one whole line, line feed included.
  using Sink = std::function<void(std::string_view line)>;

  OperatorLog() = default;  // off
  OperatorLog(Sink sink, Clock clock);

  bool on() const { return state_ != nullptr; }
  // One line: the time, a space, `message` with its control characters and invalid bytes escaped
  // (utf8::appendEscaped), so that whatever it quotes stays on this line. Nothing when off.
  void write(std::string_view message) const;

  // The lines that go out on a change only; each remembers what it told last.
  void desiredState(std::string_view desired) const;
  // `head` when the participant's status was read (readiness ran), so the head and peers mean
  // something; they are told only when the head is a decimal number and the count not negative.
  void phase(std::string_view phase, std::string_view errorCode, const std::optional<std::string>& head,
             std::int64_t peers) const;

 private:
  struct State;
  std::shared_ptr<State> state_;  // copies share what was told last
};

}  // namespace korva::supervision
