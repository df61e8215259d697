#pragma once
// One poll's dealings with the participant, the same in both loops: follow the wallet's desired
// state (start one unless held), judge the participant (exited, history limit, readiness) and sign
// the reward challenge of a ready one. Where the loops part ways is PollRules, and nowhere else.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/context.hpp"
#include "consensus/manifest.hpp"
#include "participant/node_status.hpp"
#include "participant/participant.hpp"
#include "supervision/actions.hpp"
#include "supervision/control_answer.hpp"
#include "supervision/reward_records.hpp"

namespace korva::supervision {

// How a loop treats a participant in trouble.
struct PollRules {
  // An exited participant is stopped as well as forgotten, or only forgotten: it has ended by itself.
  bool stopExited;
  // At its history limit a participant is stopped and held, or left running with held untouched.
  bool stopAtHistoryLimit;
  // The uptime is read before the readiness check, or after it.
  bool uptimeBeforeReadiness;
};

// Unattended, a participant at its history limit keeps running and is reported as such every poll.
inline constexpr PollRules kConsoleRules{.stopExited = false, .stopAtHistoryLimit = false, .uptimeBeforeReadiness = true};
// The desktop front end is shown a participant in trouble as stopped, until the next "start".
inline constexpr PollRules kDesktopRules{.stopExited = true, .stopAtHistoryLimit = true, .uptimeBeforeReadiness = false};

// What one poll leaves for the next.
struct LoopState {
  bool held = false;  // a start failed or the participant ended: "running" starts nothing until "stopped"
  std::string phase{kStopped};
  std::string errorCode;
};

// Whole seconds since `since`, truncated.
std::int64_t uptimeSeconds(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point now);

// The node status a poll starts from: the manifest's genesis, head 0.
participant::NodeStatus defaultNodeStatus(const std::string& genesisHash);

struct PollSetup {
  PollRules rules;
  const consensus::Manifest& manifest;
  const StartAction& start;
  const SignAction& sign;  // may be empty: no challenge is signed
  // Readiness's exchanges end with it: an interrupt, and in desktop mode a "stop" too.
  const Context& judging;
};

struct PollOutcome {
  LoopState state;
  bool judged = false;             // readiness ran: the phase is "syncing" or "ready"
  participant::NodeStatus status;  // what readiness read; the default node status unless judged
  std::int64_t uptime = 0;         // 0 without a participant that still runs
  std::optional<RewardHeartbeatProof> proof;
};

// Applies `answer`, whose desired state is a known one, to `participant` (started under `context`,
// stopped, or forgotten), and judges what runs then.
PollOutcome pollParticipant(const Context& context, const PollSetup& setup, const ControlAnswer& answer,
                            std::shared_ptr<participant::Participant>& participant, LoopState state);

}  // namespace korva::supervision
