/*
 * Carries out one poll: starts, stops or judges the participant and returns what to report. The
 * caller's participant pointer is changed in place, while the loop state comes in by value and
 * goes back in the outcome. A held error blocks further starts until the wallet asks for
 * "stopped", which resets the state.
 */
#include "supervision/poll_step.hpp"

#include "core/settings.hpp"
#include "supervision/report.hpp"

namespace korva::supervision {

std::int64_t uptimeSeconds(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point now) {
  // Also keeps the result from going negative; fractions are cut, so 2.9 seconds count as 2.
  if (now <= since) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
}

participant::NodeStatus defaultNodeStatus(const std::string& genesisHash) {
  participant::NodeStatus status;
  status.ChainID = kChainId;
  status.GenesisHash = genesisHash;
  status.HeadNumber = "0";
  status.HeadHash = genesisHash;
  return status;
}

PollOutcome pollParticipant(const Context& context, const PollSetup& setup, const ControlAnswer& answer,
                            std::shared_ptr<participant::Participant>& participant, LoopState state) {
  PollOutcome outcome{.state = std::move(state), .status = defaultNodeStatus(setup.manifest.GenesisHash)};
  auto forget = [&](bool stop) {
    if (stop && participant) participant->stop();
    participant.reset();
  };
  // Moves the outcome out, so it must be the last use of it: return its result at once.
  auto trouble = [&](std::string_view code, bool held) {
    outcome.state.held = held;
    outcome.state.phase = "error";
    outcome.state.errorCode = code;
    return std::move(outcome);
  };

  if (answer.DesiredState == kStopped) {
    forget(true);
    outcome.state = LoopState{};
    return outcome;
  }
  if (!participant && !outcome.state.held) {
    auto started = setup.start(context);
    if (!started) return trouble(kNodeStartFailed, true);
    participant = std::move(*started);
  }
  if (!participant) return outcome;  // held: the last poll's phase and code stand

  if (participant->exited()) {
    forget(setup.rules.stopExited);
    return trouble(kNodeExited, true);
  }
  auto uptime = [&] { return uptimeSeconds(participant->runningSince(), std::chrono::steady_clock::now()); };
  // Taken before the judging, the uptime leaves out the time readiness takes; taken after, it
  // includes it.
  if (setup.rules.uptimeBeforeReadiness) outcome.uptime = uptime();
  if (participant->hitHistoryLimit()) {
    // Without the stop rule the participant runs on unjudged, and held stays as it was.
    if (!setup.rules.stopAtHistoryLimit) return trouble(kHistoryLimit, outcome.state.held);
    forget(true);
    outcome.uptime = 0;
    return trouble(kHistoryLimit, true);
  }

  participant::Readiness readiness = participant->readiness(setup.judging, setup.manifest);
  if (!setup.rules.uptimeBeforeReadiness) outcome.uptime = uptime();
  const bool ready = readiness.verdict.has_value();
  outcome.judged = true;
  outcome.status = std::move(readiness.status);
  outcome.state.phase = ready ? "ready" : "syncing";
  outcome.state.errorCode.clear();
  if (ready && answer.RewardChallenge && setup.sign) {
    // A refused signature only leaves the proof empty; the phase stays "ready".
    if (auto proof = setup.sign(*answer.RewardChallenge, outcome.status)) outcome.proof = std::move(*proof);
  }
  return outcome;
}

}  // namespace korva::supervision
