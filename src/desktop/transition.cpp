/*
 * Decides what the desktop loop does next without doing any of it: a state and an event go in, a
 * new state and ordered actions come out. A start runs from Start through Updated, ControlRead and
 * Polled to Reported, each step's last action bringing the next event. Stop, or a failed read or
 * report, breaks that chain and drops the participant. desktopReport draws on the same state as
 * the status line, so both show the same figures.
 */
#include "desktop/transition.hpp"

#include "desktop/display.hpp"

namespace korva::desktop {
namespace {

using supervision::kRunning;
using supervision::kStopped;

// Serves a single event: it edits its own copy of the state and collects actions, then take()
// moves the result out and leaves the Step spent.
class Step {
 public:
  Step(DesktopState state, Signals signals) : signals_(signals) { t_.state = std::move(state); }

  Transition take() { return std::move(t_); }

  void operator()(const event::InvalidLine&) {
    status().ErrorCode = kInvalidCommand;
    act(Action::writeLine);
  }

  void operator()(const event::Quit&) { t_.finished = true; }

  // The line comes first, so the front end sees "stopped" without waiting for the wallet. The
  // update comes last because only the last action's outcome returns as an event.
  void operator()(const event::Stop&) {
    drop();
    show(kStopped, kStopped, "");
    act(Action::writeLine);
    act(Action::updateStopped);
  }

  void operator()(const event::Start&) {
    // A repeated start keeps the running participant and just writes a line. When polling goes on
    // without one, as after a hold, the full start runs and Updated clears `held`.
    if (state().polling && state().running) {
      act(Action::writeLine);
      return;
    }
    drop();
    show("connecting", kRunning, "");
    act(Action::writeLine);
    act(Action::updateRunning);
  }

  void operator()(const event::Updated& update) {
    state().polling = false;
    state().held = false;
    if (update.desiredState == kStopped) {
      if (!update.ok) status().ErrorCode = kControlUnavailable;
      act(Action::lowerHalt);
      act(Action::report);  // its outcome is not looked at: the line after it is the last action
      act(Action::writeLine);
      return;
    }
    if (!update.ok) {
      show("error", kStopped, kControlUnavailable);
      act(Action::writeLine);
      return;
    }
    // Set before the Tick below, which would otherwise take the idle branch and write a line
    // instead of reading control.
    state().polling = true;
    (*this)(event::Tick{});  // the first poll goes at once
  }

  void operator()(const event::Tick&) {
    if (signals_.ended) {
      t_.finished = true;
      return;
    }
    if (signals_.halted) return;
    if (!state().polling) {
      act(Action::writeLine);  // the idle keep-alive
      return;
    }
    act(Action::readControl);
  }

  void operator()(const event::ControlRead& read) {
    if (signals_.ended) {
      t_.finished = true;
      return;
    }
    if (signals_.halted) return;  // the "stop" or "quit" behind it is handled next
    // An unknown desired state counts as a failed read, so the poll step is never given one.
    if (!read.answer || !supervision::knownDesiredState(read.answer->DesiredState)) {
      drop();
      show("error", kStopped, kControlUnavailable);
      state().polling = false;
      act(Action::writeLine);
      return;
    }
    status().DesiredState = read.answer->DesiredState;
    t_.answer = *read.answer;
    act(Action::poll);
  }

  void operator()(const event::Polled& polled) {
    const supervision::PollOutcome& outcome = polled.outcome;
    state().held = outcome.state.held;
    state().running = polled.running;
    state().proof = outcome.proof;
    status().Phase = outcome.state.phase;
    status().ErrorCode = outcome.state.errorCode;
    if (outcome.judged) {
      status().UptimeSeconds = outcome.uptime;
      // Uptime stays even when the node's figures are refused, because this call resets only head,
      // memory and peer values.
      showNodeFigures(status(), outcome.status, status().GenesisHash);
    } else {
      clearFigures();  // nothing judged: no participant is left to show
    }
    act(Action::writeLine);
    act(Action::report);
  }

  void operator()(const event::Reported& reported) {
    if (reported.ok) {
      state().polling = true;
      return;
    }
    drop();
    show("error", kStopped, kTelemetryUnavailable);
    state().polling = false;
    act(Action::writeLine);
  }

  // The state is settled before the loop carries out any action, so the farewell report and the
  // final line both show "stopped".
  void leave() {
    drop();
    show(kStopped, kStopped, "");
    act(Action::farewell);
    act(Action::finalLine);
    t_.finished = true;
  }

 private:
  DesktopState& state() { return t_.state; }
  DesktopStatus& status() { return t_.state.status; }
  void act(Action action) { t_.actions.push_back(action); }

  void show(std::string_view phase, std::string_view desired, std::string_view errorCode) {
    status().Phase = phase;
    status().DesiredState = desired;
    status().ErrorCode = errorCode;
  }

  void clearFigures() {
    status().HeadNumber.reset();
    status().HeadHash.reset();
    status().ProcessMemoryBytes.reset();
    status().PeerCount = 0;
    status().UptimeSeconds = 0;
  }

  // Stops and forgets the participant and clears everything it showed.
  void drop() {
    act(Action::drop);
    state().running = false;
    state().proof.reset();
    clearFigures();
  }

  Signals signals_;
  Transition t_;
};

}  // namespace

Event commandEvent(const DesktopCommand& command) {
  if (command.invalid) return event::InvalidLine{};
  if (command.command == "quit") return event::Quit{};
  if (command.command == "stop") return event::Stop{};
  return event::Start{};
}

Transition transition(DesktopState state, const Event& event, Signals signals) {
  Step step(std::move(state), signals);
  std::visit(step, event);
  return step.take();
}

Transition leave(DesktopState state) {
  Step step(std::move(state), Signals{});
  step.leave();
  return step.take();
}

supervision::Report desktopReport(const DesktopState& state) {
  const DesktopStatus& status = state.status;
  supervision::Report report;
  report.Phase = status.Phase;
  report.GenesisHash = status.GenesisHash;
  report.HeadNumber = status.HeadNumber;
  report.HeadHash = status.HeadHash;
  report.ProcessMemoryBytes = status.ProcessMemoryBytes;
  report.PeerCount = status.PeerCount;
  report.UptimeSeconds = status.UptimeSeconds;
  report.ErrorCode = status.ErrorCode;
  // A proof still held in the state stays out of the report when the phase is not "ready".
  if (status.Phase == "ready" && state.running && state.proof) report.RewardProof = state.proof;
  return report;
}

}  // namespace korva::desktop
