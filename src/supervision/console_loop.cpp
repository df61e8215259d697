/*
 * Runs the polling loop against the wallet service. Each poll fetches the desired state, hands it
 * to pollParticipant together with the participant and loop state kept from the poll before, and
 * posts the resulting report. An interrupt and a failed exchange share one way out, which stops
 * the participant and then sends a last report.
 */
#include "supervision/console_loop.hpp"

#include <memory>

#include "net/request.hpp"

namespace korva::supervision {

Report consoleReport(const std::string& genesisHash, const LoopState& state, const participant::NodeStatus& status,
                     bool participantRuns, std::int64_t uptime, std::optional<RewardHeartbeatProof> proof) {
  Report report;
  report.Phase = state.phase;
  report.ErrorCode = state.errorCode;
  report.PeerCount = status.PeerCount;
  report.UptimeSeconds = uptime;
  report.RewardProof = std::move(proof);
  // The default status has head "0", not an empty one, so a participant that runs but was not
  // judged in this poll is reported with the genesis block as its head.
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

  // Polls until the context ends or an exchange fails, then leaves: the participant is stopped and
  // the final report sent on every way out.
  Status run() {
    Status result = pollUntilEnd();
    leave(result);
    return result;
  }

 private:
  Status pollUntilEnd() {
    for (;;) {
      if (auto status = poll(); !status) return status;
      if (context_.waitFor(settings_.pollInterval)) return {};
    }
  }

  void leave(const Status& result) {
    const OperatorLog& log = settings_.log;
    log.write(result ? std::string(kLogShuttingDown) : std::string(kLogShuttingDown) + ": " + result.error().text());
    // Stopped before the report goes out, so that the report is true by the time it is sent.
    if (participant_) participant_->stop();
    participant_.reset();
    Context limited = Context::background().withTimeout(kFinalReportLimit);
    Status sent = net::request(limited, settings_.client, "POST", manifest_.TelemetryURL, settings_.pairing.Token,
                               finalReport(manifest_.GenesisHash), net::none);
    log.write(sent ? std::string(kLogFinalReportSent) : std::string(kLogFinalReportFailed) + sent.error().text());
  }

  // A failed exchange ends the loop, unless the failure was the interrupt itself.
  Status exchangeFailed(const Error& error) const {
    if (context_.done()) return {};
    settings_.log.write(std::string(kLogExchangeFailed) + error.text());
    return fail(error);
  }

  Status poll() {
    ControlAnswer answer;
    if (auto read = net::request(context_, settings_.client, "GET", manifest_.ControlURL, settings_.pairing.Token,
                                 net::none, answer);
        !read) {
      return exchangeFailed(read.error());
    }
    // Returned without exchangeFailed, so no exchange line is logged; leave() still names the
    // error in the shutdown line.
    if (!knownDesiredState(answer.DesiredState)) return fail(kInvalidControlState);
    settings_.log.desiredState(answer.DesiredState);

    PollOutcome polled = pollParticipant(
        context_, PollSetup{kConsoleRules, manifest_, settings_.start, settings_.sign, context_}, answer, participant_, state_);
    state_ = std::move(polled.state);
    // Without a judgement the status is only the default, and its head "0" would be logged as if
    // the participant had given it.
    settings_.log.phase(state_.phase, state_.errorCode,
                        polled.judged ? std::optional(polled.status.HeadNumber) : std::nullopt, polled.status.PeerCount);
    // Whether a participant runs is asked after the poll step, which may have started or dropped
    // one.
    Report report = consoleReport(manifest_.GenesisHash, state_, polled.status, participant_ != nullptr, polled.uptime,
                                  std::move(polled.proof));
    if (auto sent = net::request(context_, settings_.client, "POST", manifest_.TelemetryURL, settings_.pairing.Token,
                                 report, net::none);
        !sent) {
      return exchangeFailed(sent.error());
    }
    return {};
  }

  Context context_;
  ConsoleSettings settings_;
  // Refers into settings_, which must therefore be declared first; a copied or moved loop would
  // still point at the manifest of the old one.
  const consensus::Manifest& manifest_;
  std::shared_ptr<participant::Participant> participant_;
  LoopState state_;
};

}  // namespace

Status runConsoleLoop(const Context& context, ConsoleSettings settings, std::ostream& output) {
  ConsoleLoop loop(context, std::move(settings));
  output << kConsoleLine << '\n' << std::flush;
  return loop.run();
}

}  // namespace korva::supervision
