// docs/desktop-protocol.md's transition table, row by row, against the loop's transition function
// and the poll step it shares with the console loop; the wallet is a script, the participant a double.
#include "desktop/transition.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "supervision/fake_participant.hpp"

namespace korva::desktop {
namespace {

using looptest::FakeParticipant;
using looptest::healthyStatus;
using looptest::kGenesis;

// How a row finds the participant: syncing is a healthy one that is not ready yet, while exited
// and atLimit are the two ends after which the loop holds instead of starting another.
enum class Found { none, syncing, ready, exited, atLimit };

// What the wallet answers and whether a participant can be started.
struct World {
  // One flag for both updates, to "running" and to "stopped"; the farewell of the exit step does
  // not look at it.
  bool updateOk = true;
  std::optional<std::string> desired = "running";  // none: the control read fails
  bool reportOk = true;
  bool startFails = false;
};

struct Before {
  std::string shown;  // "phase/desiredState/errorCode"
  bool polling;
  // Set by a failed start, an exit or the history limit. Polling goes on, but no new participant
  // is started until a "start", a "stop" or the wallet's "stopped" clears it.
  bool held;
  Found participant;
};

// Builds the double with at most one of its three flags set; syncing is the case with a
// participant and none of them.
std::shared_ptr<FakeParticipant> participantFor(Found found) {
  if (found == Found::none) return nullptr;
  auto fake = std::make_shared<FakeParticipant>();
  fake->ready = found == Found::ready;
  fake->status = healthyStatus();
  fake->hasExited = found == Found::exited;
  fake->historyLimit = found == Found::atLimit;
  return fake;
}

// Joins what the row loop splits. Without an error code the text ends in a slash, as in
// "ready/running/".
std::string shown(const DesktopStatus& status) {
  return status.Phase + "/" + status.DesiredState + "/" + status.ErrorCode;
}

// Runs `event` and everything its outcomes lead to, as the loop does, and the exit step once it ends.
struct Drive {
  DesktopState state;
  // The participant itself, which drop stops and clears. The state keeps its own running flag, and
  // the two must agree after a run.
  std::shared_ptr<participant::Participant> current;
  World world;
  // Stays as the row set it for the whole run, since lowerHalt changes nothing here.
  Signals signals;
  // Wallet calls in order, without lines or drops, so a row also proves which calls were not made.
  std::vector<std::string> traffic;
  int lines = 0;
  bool finished = false;
  consensus::Manifest manifest;

  void run(Event event) {
    manifest.GenesisHash = kGenesis;
    for (;;) {
      // Each outcome comes back as the next event. A tick with a ready participant goes through
      // Tick, ControlRead, Polled and Reported, which gives the traffic "read", "report" and one
      // line.
      Transition next = transition(state, event, signals);
      std::optional<Event> outcome = carryOut(next);
      if (next.finished) {
        finished = true;
        // The exit step starts from the state the finishing transition left. Its outcome is
        // ignored, so it cannot set off another round.
        carryOut(leave(state));
        return;
      }
      if (!outcome) return;
      event = std::move(*outcome);
    }
  }

  std::optional<Event> carryOut(const Transition& next) {
    // The new state goes in before the actions run, because poll reads held, phase and error code
    // from it.
    state = next.state;
    std::optional<Event> outcome;
    // A later action overwrites the outcome of an earlier one, so an action that answers with an
    // event must come last, as report does after writeLine.
    for (Action action : next.actions) outcome = carryOut(action, next.answer);
    return outcome;
  }

  std::optional<Event> carryOut(Action action, const supervision::ControlAnswer& answer) {
    switch (action) {
      case Action::writeLine:
      case Action::finalLine: ++lines; return std::nullopt;
      case Action::drop:
        if (current) current->stop();
        current.reset();
        return std::nullopt;
      case Action::updateRunning:
        traffic.emplace_back("update running");
        return event::Updated{"running", world.updateOk};
      case Action::updateStopped:
        traffic.emplace_back("update stopped");
        return event::Updated{"stopped", world.updateOk};
      case Action::readControl:
        traffic.emplace_back("read");
        // An empty ControlRead stands for a failed read, while a text such as "Running" still
        // arrives as an answer; the table expects CONTROL_UNAVAILABLE for both.
        if (!world.desired) return event::ControlRead{};
        return event::ControlRead{supervision::ControlAnswer{.DesiredState = *world.desired}};
      case Action::poll: {
        // The real poll step runs against this start action. It hands out a syncing participant,
        // which is why rows that start one end in "syncing/running/" and not in "ready/running/".
        supervision::StartAction start = [&](const Context&) -> Result<std::shared_ptr<participant::Participant>> {
          if (world.startFails) return fail("could not start the participant binary");
          return participantFor(Found::syncing);
        };
        supervision::SignAction sign;
        auto outcome = supervision::pollParticipant(
            Context::background(), supervision::PollSetup{supervision::kDesktopRules, manifest, start, sign, Context::background()}, answer,
            current, supervision::LoopState{state.held, state.status.Phase, state.status.ErrorCode});
        // Looks at the pointer after the poll has worked on it, so the state learns whether a
        // participant is there now.
        return event::Polled{std::move(outcome), current != nullptr};
      }
      case Action::report: traffic.emplace_back("report"); return event::Reported{world.reportOk};
      case Action::lowerHalt: return std::nullopt;
      case Action::farewell:
        // These two calls are recorded whatever the world's flags say and bring no event back, as
        // no transition follows to judge them.
        traffic.emplace_back("update stopped");
        traffic.emplace_back("report");
        return std::nullopt;
    }
    return std::nullopt;
  }
};

TEST(DesktopTransitions, TheProtocolsTable) {
  struct Row {
    std::string state;  // the table's State and Event columns
    std::string event;
    Before before;
    Event input;
    World world;
    Signals signals;
    std::string result;  // phase/desiredState/errorCode after it
    // Once a run has finished, polling and held are not compared.
    std::string flags;   // "polling, held" after it, or "finished"
    std::vector<std::string> traffic;
    // Counts the final line of the exit step too, so a row that only quits still expects 1.
    int lines;
  };
  // The world in which updates and reports succeed, the wallet wants "running" and a start works;
  // with() alters a fresh copy of it.
  const World wallet;
  auto with = [](auto change) {
    World world;
    change(world);
    return world;
  };
  const Before pollingReady{"ready/running/", true, false, Found::ready};
  // Still polling although held and without a participant, so a later "stopped" from the wallet is
  // noticed and can lift the hold.
  const Before heldIdle{"error/running/NODE_EXITED", true, true, Found::none};
  // Read a row as one run. In "any report failure" from pollingReady, the poll writes a line and
  // reports, the report fails, the participant is dropped and a second line shows the error:
  // traffic "read", "report" and 2 lines.
  const std::vector<Row> rows = {
      {"any", "invalid line", pollingReady, event::InvalidLine{}, wallet, {},
       "ready/running/INVALID_COMMAND", "true, false", {}, 1},
      {"any", "stop", pollingReady, event::Stop{}, wallet, {},
       "stopped/stopped/", "false, false", {"update stopped", "report"}, 2},
      {"any, held", "stop", heldIdle, event::Stop{}, wallet, {},
       "stopped/stopped/", "false, false", {"update stopped", "report"}, 2},
      {"any", "stop, the update fails", pollingReady, event::Stop{}, with([](World& w) { w.updateOk = false; }), {},
       "stopped/stopped/CONTROL_UNAVAILABLE", "false, false", {"update stopped", "report"}, 2},
      {"polling with a participant", "start", pollingReady, event::Start{}, wallet, {},
       "ready/running/", "true, false", {}, 1},
      {"otherwise", "start, update succeeds", {"stopped/stopped/", false, false, Found::none}, event::Start{}, wallet, {},
       "syncing/running/", "true, false", {"update running", "read", "report"}, 2},
      {"otherwise (held)", "start, update succeeds", heldIdle, event::Start{}, wallet, {},
       "syncing/running/", "true, false", {"update running", "read", "report"}, 2},
      {"otherwise", "start, update fails", {"stopped/stopped/", false, false, Found::none}, event::Start{},
       with([](World& w) { w.updateOk = false; }), {},
       "error/stopped/CONTROL_UNAVAILABLE", "false, false", {"update running"}, 2},
      {"not polling", "tick", {"error/stopped/CONTROL_UNAVAILABLE", false, true, Found::none}, event::Tick{}, wallet, {},
       "error/stopped/CONTROL_UNAVAILABLE", "false, true", {}, 1},
      {"polling", "tick, control read fails", pollingReady, event::Tick{},
       with([](World& w) { w.desired.reset(); }), {},
       "error/stopped/CONTROL_UNAVAILABLE", "false, false", {"read"}, 1},
      {"polling", "tick, control read gives another text", heldIdle, event::Tick{},
       with([](World& w) { w.desired = "Running"; }), {},
       "error/stopped/CONTROL_UNAVAILABLE", "false, true", {"read"}, 1},
      {"polling", "tick, wallet \"stopped\"", pollingReady, event::Tick{},
       with([](World& w) { w.desired = "stopped"; }), {},
       "stopped/stopped/", "true, false", {"read", "report"}, 1},
      {"polling (held)", "tick, wallet \"stopped\"", heldIdle, event::Tick{},
       with([](World& w) { w.desired = "stopped"; }), {},
       "stopped/stopped/", "true, false", {"read", "report"}, 1},
      {"polling", "tick, wallet \"running\", participant starts", {"stopped/stopped/", true, false, Found::none},
       event::Tick{}, wallet, {}, "syncing/running/", "true, false", {"read", "report"}, 1},
      {"polling", "tick, wallet \"running\", participant runs", {"syncing/running/", true, false, Found::ready},
       event::Tick{}, wallet, {}, "ready/running/", "true, false", {"read", "report"}, 1},
      {"polling", "tick, wallet \"running\", start fails", {"stopped/stopped/", true, false, Found::none}, event::Tick{},
       with([](World& w) { w.startFails = true; }), {},
       "error/running/NODE_START_FAILED", "true, true", {"read", "report"}, 1},
      {"polling", "tick, participant exited", {"ready/running/", true, false, Found::exited}, event::Tick{}, wallet, {},
       "error/running/NODE_EXITED", "true, true", {"read", "report"}, 1},
      {"polling", "tick, participant at history limit", {"ready/running/", true, false, Found::atLimit}, event::Tick{},
       wallet, {}, "error/running/PARTICIPANT_HISTORY_LIMIT", "true, true", {"read", "report"}, 1},
      {"polling and held, no participant", "tick, wallet \"running\"",
       {"error/running/INVALID_COMMAND", true, true, Found::none}, event::Tick{}, wallet, {},
       "error/running/INVALID_COMMAND", "true, true", {"read", "report"}, 1},
      {"polling", "any report failure", pollingReady, event::Tick{}, with([](World& w) { w.reportOk = false; }), {},
       "error/stopped/TELEMETRY_UNAVAILABLE", "false, false", {"read", "report"}, 2},
      {"polling (held)", "any report failure", heldIdle, event::Tick{}, with([](World& w) { w.reportOk = false; }), {},
       "error/stopped/TELEMETRY_UNAVAILABLE", "false, true", {"read", "report"}, 2},
      {"any", "quit, end of input, interrupt", pollingReady, event::Quit{}, wallet, {},
       "stopped/stopped/", "finished", {"update stopped", "report"}, 1},
      // A "stop" or "quit" on its way: the tick and the control answer are left alone.
      {"polling, halted", "tick", pollingReady, event::Tick{}, wallet, {.halted = true},
       "ready/running/", "true, false", {}, 0},
      {"polling, halted", "control answer", pollingReady,
       event::ControlRead{supervision::ControlAnswer{.DesiredState = "stopped"}}, wallet, {.halted = true},
       "ready/running/", "true, false", {}, 0},
      {"polling, ended", "tick", pollingReady, event::Tick{}, wallet, {.ended = true},
       "stopped/stopped/", "finished", {"update stopped", "report"}, 1},
      {"polling, ended", "start, update succeeds", {"stopped/stopped/", false, false, Found::none}, event::Start{},
       wallet, {.ended = true}, "stopped/stopped/", "finished", {"update running", "update stopped", "report"}, 2},
  };

  for (const auto& row : rows) {
    SCOPED_TRACE(row.state + " | " + row.event);
    Drive drive;
    std::istringstream parts(row.before.shown);
    std::getline(parts, drive.state.status.Phase, '/');
    std::getline(parts, drive.state.status.DesiredState, '/');
    // Without a delimiter this takes the rest, which is empty for a text such as
    // "stopped/stopped/".
    std::getline(parts, drive.state.status.ErrorCode);
    drive.state.status.GenesisHash = kGenesis;
    drive.state.polling = row.before.polling;
    drive.state.held = row.before.held;
    drive.current = participantFor(row.before.participant);
    // The transition function is given this flag and not the pointer, so both must start out in
    // agreement.
    drive.state.running = drive.current != nullptr;
    drive.world = row.world;
    drive.signals = row.signals;
    // A second owner keeps the double alive after drop has reset current, so its stops can still
    // be counted.
    auto started = drive.current;

    drive.run(row.input);

    EXPECT_EQ(shown(drive.state.status), row.result);
    const std::string flags = drive.finished ? "finished"
                                             : std::string(drive.state.polling ? "true" : "false") + ", " +
                                                   (drive.state.held ? "true" : "false");
    EXPECT_EQ(flags, row.flags);
    EXPECT_EQ(drive.traffic, row.traffic);
    EXPECT_EQ(drive.lines, row.lines);
    // The state knows whether a participant runs, and shows figures only for one.
    EXPECT_EQ(drive.state.running, drive.current != nullptr);
    if (!drive.state.running) {
      EXPECT_FALSE(drive.state.status.HeadNumber);
      EXPECT_EQ(drive.state.status.UptimeSeconds, 0);
      EXPECT_FALSE(drive.state.proof);
      if (started) {
        // Exactly one stop is right even if drop is carried out twice, because the first drop
        // clears current and the second finds nothing.
        EXPECT_EQ(dynamic_cast<FakeParticipant&>(*started).stops, 1) << "a participant was forgotten, not stopped";
      }
    }
  }
}

TEST(DesktopTransitions, FiguresAndTheProofFollowTheJudgedParticipant) {
  Drive drive;
  drive.state.status.GenesisHash = kGenesis;
  drive.state.polling = true;
  auto fake = participantFor(Found::ready);
  fake->started = std::chrono::steady_clock::now() - std::chrono::seconds(20);
  drive.current = fake;
  drive.state.running = true;
  // Here the transition function is called directly: no action is carried out, and the poll
  // outcome below is written by hand. The tick by itself asks for nothing but the control read.
  Transition read = transition(drive.state, event::Tick{}, {});
  ASSERT_EQ(read.actions, std::vector<Action>{Action::readControl});

  supervision::PollOutcome outcome;
  outcome.state.phase = "ready";
  outcome.judged = true;
  outcome.status = healthyStatus("600");  // beyond the display window
  outcome.uptime = 20;
  outcome.proof = supervision::RewardHeartbeatProof{"id", "0x", "0x"};
  Transition polled = transition(drive.state, event::Polled{outcome, true}, {});
  EXPECT_EQ(polled.actions, (std::vector<Action>{Action::writeLine, Action::report}));
  // 600 is above 511, the highest head shown, so the node's figures are withheld. The uptime comes
  // from the outcome rather than the node's status and stays.
  EXPECT_FALSE(polled.state.status.HeadNumber);
  EXPECT_EQ(polled.state.status.UptimeSeconds, 20);
  supervision::Report report = desktopReport(polled.state);
  EXPECT_EQ(report.GenesisHash, kGenesis);  // never null on the desktop
  EXPECT_FALSE(report.HeadNumber);
  // The withheld head is missing from the report as well, yet the proof goes along because the
  // phase is "ready".
  ASSERT_TRUE(report.RewardProof);
  EXPECT_EQ(report.RewardProof->ChallengeID, "id");

  outcome.status = healthyStatus("42");
  // The outcome still carries the proof set above, so the report built from it must leave the
  // proof out on account of the phase.
  outcome.state.phase = "syncing";
  // Starts from drive.state again and not from polled.state, so nothing the first poll produced
  // can show up here.
  Transition syncing = transition(drive.state, event::Polled{outcome, true}, {});
  EXPECT_EQ(syncing.state.status.HeadNumber, "42");
  EXPECT_EQ(syncing.state.status.PeerCount, 3);
  EXPECT_FALSE(desktopReport(syncing.state).RewardProof);  // a proof rides only beside "ready"

  // Any drop forgets the proof and the figures.
  Transition failed = transition(syncing.state, event::Reported{false}, {});
  // The drop comes before the line, so the participant is stopped by the time the line tells of
  // the error.
  EXPECT_EQ(failed.actions, (std::vector<Action>{Action::drop, Action::writeLine}));
  EXPECT_FALSE(failed.state.status.HeadNumber);
  EXPECT_FALSE(failed.state.proof);
  EXPECT_FALSE(failed.state.running);
}

}  // namespace
}  // namespace korva::desktop
