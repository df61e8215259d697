#include "supervision/console_loop.hpp"

#include <memory>

#include "net/request.hpp"

namespace korva::supervision {

participant::NodeStatus defaultNodeStatus(const std::string& genesisHash) {
  participant::NodeStatus status;
  status.ChainID = kChainId;
  status.GenesisHash = genesisHash;
  status.HeadNumber = "0";
  status.HeadHash = genesisHash;
  return status;
}

Report consoleReport(const std::string& genesisHash, const LoopState& state, const participant::NodeStatus& status,
                     bool participantRuns, std::int64_t uptime, std::optional<RewardHeartbeatProof> proof) {
  Report report;
  report.Phase = state.phase;
  report.ErrorCode = state.errorCode;
  report.PeerCount = status.PeerCount;
  report.UptimeSeconds = uptime;
  report.RewardProof = std::move(proof);
  if (participantRuns && !status.HeadNumber.empty()) {
    report.GenesisHash = genesisHash;
    report.HeadNumber = status.HeadNumber;
    report.HeadHash = status.HeadHash;
    report.ProcessMemoryBytes = status.ProcessMemoryBytes;
  }
  return report;
}

namespace {

class ConsoleLoop {
 public:
  ConsoleLoop(const Context& context, ConsoleSettings settings)
      : context_(context), settings_(std::move(settings)), manifest_(settings_.pairing.Manifest) {}

  // The participant is stopped and the final report sent on every way out.
  ~ConsoleLoop() {
    if (participant_) participant_->stop();
    participant_.reset();
    Context limited = Context::background().withTimeout(kFinalReportLimit);
    (void)net::request(limited, settings_.client, "POST", manifest_.TelemetryURL, settings_.pairing.Token,
                       finalReport(manifest_.GenesisHash), net::none);
  }

  Status run() {
    for (;;) {
      if (auto status = poll(); !status) return status;
      if (context_.waitFor(settings_.pollInterval)) return {};
    }
  }

 private:
  // A failed exchange ends the loop, unless the failure was the interrupt itself.
  Status exchangeFailed(const Error& error) const {
    if (context_.done()) return {};
    return fail(error);
  }

  Status poll() {
    ControlAnswer answer;
    if (auto read = net::request(context_, settings_.client, "GET", manifest_.ControlURL, settings_.pairing.Token,
                                 net::none, answer);
        !read) {
      return exchangeFailed(read.error());
    }
    if (!knownDesiredState(answer.DesiredState)) return fail(kInvalidControlState);

    if (answer.DesiredState == kStopped) {
      if (participant_) participant_->stop();
      participant_.reset();
      state_ = LoopState{};
    } else if (!participant_ && !state_.held) {
      auto started = settings_.start(context_);
      if (started) {
        participant_ = std::move(*started);
      } else {
        state_ = LoopState{.held = true, .phase = "error", .errorCode = std::string(kNodeStartFailed)};
      }
    }

    participant::NodeStatus status = defaultNodeStatus(manifest_.GenesisHash);
    std::int64_t uptime = 0;
    if (participant_) {
      if (participant_->exited()) {
        participant_.reset();  // it has ended by itself; nothing is left to stop
        state_ = LoopState{.held = true, .phase = "error", .errorCode = std::string(kNodeExited)};
      } else {
        uptime = uptimeSeconds(participant_->runningSince(), std::chrono::steady_clock::now());
        if (participant_->hitHistoryLimit()) {
          state_.phase = "error";
          state_.errorCode = kHistoryLimit;
        } else {
          auto [read, ready] = participant_->readiness(manifest_);
          status = std::move(read);
          state_.phase = ready ? "ready" : "syncing";
          state_.errorCode.clear();
        }
      }
    }

    std::optional<RewardHeartbeatProof> proof;
    if (state_.phase == "ready" && participant_ && answer.RewardChallenge && settings_.sign) {
      if (auto signed_ = settings_.sign(*answer.RewardChallenge, status)) proof = std::move(*signed_);
    }
    Report report = consoleReport(manifest_.GenesisHash, state_, status, participant_ != nullptr, uptime, std::move(proof));
    if (auto sent = net::request(context_, settings_.client, "POST", manifest_.TelemetryURL, settings_.pairing.Token,
                                 report, net::none);
        !sent) {
      return exchangeFailed(sent.error());
    }
    return {};
  }

  Context context_;
  ConsoleSettings settings_;
  const consensus::Manifest& manifest_;
  std::shared_ptr<desktop::DesktopParticipant> participant_;
  LoopState state_;
};

}  // namespace

Status runConsoleLoop(const Context& context, ConsoleSettings settings, std::ostream& output) {
  ConsoleLoop loop(context, std::move(settings));
  output << kConsoleLine << '\n' << std::flush;
  return loop.run();
}

}  // namespace korva::supervision
