#pragma once
// The desktop loop's decisions as one pure function: the loop's state and an event go in, the next
// state and what to do come out. The loop (desktop_loop.cpp) carries the actions out and turns the
// outcome of the last one into the next event, so every rule of the protocol's transition table
// lives here and nowhere else.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/desktop_command.hpp"
#include "desktop/status_record.hpp"
#include "supervision/control_answer.hpp"
#include "supervision/poll_step.hpp"
#include "supervision/report.hpp"
#include "supervision/reward_records.hpp"

namespace korva::desktop {

inline constexpr std::string_view kControlUnavailable = "CONTROL_UNAVAILABLE";
inline constexpr std::string_view kTelemetryUnavailable = "TELEMETRY_UNAVAILABLE";
inline constexpr std::string_view kInvalidCommand = "INVALID_COMMAND";

struct DesktopState {
  DesktopStatus status;    // what every status line and report shows
  bool polling = false;    // the wallet is asked on every tick
  bool held = false;       // a start failed or the participant ended: the wallet's "running" starts nothing
  bool running = false;    // a participant is current
  std::optional<supervision::RewardHeartbeatProof> proof;  // signed in the last poll
};

// Read by the loop right before each transition: while it waited, its context may have ended and
// the reader may have raised the halt flag of a "stop" or "quit".
struct Signals {
  bool ended = false;
  bool halted = false;
};

namespace event {
struct InvalidLine {};
struct Start {};
struct Stop {};
struct Quit {};
struct Tick {};
// The control update sent for `desiredState`, and whether the wallet took it.
struct Updated {
  std::string desiredState;
  bool ok = false;
};
// The control read; none when it failed.
struct ControlRead {
  std::optional<supervision::ControlAnswer> answer;
};
// The poll step's outcome, and whether a participant is current after it.
struct Polled {
  supervision::PollOutcome outcome;
  bool running = false;
};
struct Reported {
  bool ok = false;
};
}  // namespace event

using Event = std::variant<event::InvalidLine, event::Start, event::Stop, event::Quit, event::Tick, event::Updated,
                           event::ControlRead, event::Polled, event::Reported>;

enum class Action {
  writeLine,      // a status line of the state
  drop,           // stop and forget the participant
  updateRunning,  // control update "running"; comes back as Updated
  updateStopped,  // control update "stopped"; comes back as Updated
  readControl,    // comes back as ControlRead
  poll,           // the poll step with the answer just read; comes back as Polled
  report,         // comes back as Reported
  lowerHalt,
  farewell,   // control update "stopped" and a report, sharing the exit budget; outcomes ignored
  finalLine,  // the last status line; a write error is ignored
};

struct Transition {
  DesktopState state;
  // Carried out in order, each seeing `state`; only the last one's outcome comes back as an event.
  std::vector<Action> actions;
  supervision::ControlAnswer answer;  // what Action::poll applies
  bool finished = false;              // the loop ends here; the exit step follows
};

Event commandEvent(const DesktopCommand& command);

Transition transition(DesktopState state, const Event& event, Signals signals);

// The exit step, whatever ended the loop: everything stopped, the wallet told, a last line.
Transition leave(DesktopState state);

// The report of the state: the status record's values; the proof only beside "ready" and a participant.
supervision::Report desktopReport(const DesktopState& state);

}  // namespace korva::desktop
