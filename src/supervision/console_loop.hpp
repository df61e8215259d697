#pragma once
// The unattended form of `run`: follow the wallet's desired state, judge the participant, answer
// reward challenges and report, every poll, until interrupted or until an exchange with the wallet
// service fails.
#include <chrono>
#include <ostream>

#include "core/context.hpp"
#include "core/error.hpp"
#include "net/client.hpp"
#include "pairing/pairing_record.hpp"
#include "supervision/actions.hpp"
#include "supervision/control_answer.hpp"
#include "supervision/operator_log.hpp"
#include "supervision/poll_step.hpp"
#include "supervision/report.hpp"

namespace korva::supervision {

inline constexpr std::string_view kInvalidControlState = "invalid node control state";
inline constexpr std::string_view kConsoleLine =
    "Korva Vesk companion is running. Use the wallet to start or stop this test follower; Ctrl+C exits.";
// The last "stopped" report gets this long, on a context of its own so that it goes out after an interrupt.
inline constexpr std::chrono::seconds kFinalReportLimit{3};

struct ConsoleSettings {
  pairing::Pairing pairing;
  net::Client& client;
  std::chrono::milliseconds pollInterval;
  StartAction start;
  SignAction sign;
  OperatorLog log;  // off unless the operator asked for it
};

// Prints the console line to `output` and polls until `context` ends (no error) or an exchange
// fails (its error, or kInvalidControlState). Whatever the reason, the participant is stopped and
// a final "stopped" report is sent before it returns.
Status runConsoleLoop(const Context& context, ConsoleSettings settings, std::ostream& output);

// The report of one console poll, with the null rule applied: no participant at the end of the poll,
// or no head number, sends the head, genesis and memory values as null.
Report consoleReport(const std::string& genesisHash, const LoopState& state, const participant::NodeStatus& status,
                     bool participantRuns, std::int64_t uptime, std::optional<RewardHeartbeatProof> proof);

}  // namespace korva::supervision
