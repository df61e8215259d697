/*
 * Wraps the start and sign actions so that their outcomes reach the operator's log while the
 * results pass through unchanged. A started participant is returned inside a LoggedParticipant,
 * which forwards the calls to it and adds a line when it ends or its API port is found taken. Two
 * atomic flags keep these lines from repeating at every poll.
 */
#include "supervision/logged_actions.hpp"

#include <atomic>

namespace korva::supervision {
namespace {

class LoggedParticipant final : public participant::Participant {
 public:
  LoggedParticipant(std::shared_ptr<participant::Participant> inner, OperatorLog log)
      : inner_(std::move(inner)), log_(std::move(log)) {}

  bool exited() override {
    const bool ended = inner_->exited();
    if (ended) tellOnce(kLogParticipantExited);
    return ended;
  }
  bool hitHistoryLimit() const override { return inner_->hitHistoryLimit(); }
  participant::Readiness readiness(const Context& context, const consensus::Manifest& manifest) override {
    participant::Readiness judged = inner_->readiness(context, manifest);
    // The phase alone ("syncing") would not tell that someone else holds the participant's port; told
    // once for as long as it lasts.
    const bool taken = !judged.verdict && judged.verdict.error() == participant::kApiPortTaken;
    // The exchange returns the old value, so three judgements in a row with the port taken write
    // one line; a judgement without it clears the flag, and the next taken port is told again.
    if (taken && !portTaken_.exchange(true)) {
      log_.write(std::string(kLogParticipantNotAsked) + std::string(participant::kApiPortTaken));
    }
    if (!taken) portTaken_ = false;
    return judged;
  }
  std::chrono::steady_clock::time_point runningSince() const override { return inner_->runningSince(); }
  void stop() override {
    // Told only after the inner stop has returned, and not at all if an exit was told before.
    inner_->stop();
    tellOnce(kLogParticipantStopped);
  }

 private:
  // A participant ends once: seen exiting by itself, or stopped, whichever comes first.
  void tellOnce(std::string_view line) {
    if (!told_.exchange(true)) log_.write(line);
  }

  std::shared_ptr<participant::Participant> inner_;
  OperatorLog log_;
  std::atomic<bool> told_{false};
  std::atomic<bool> portTaken_{false};  // told that another program holds the API port
};

}  // namespace

StartAction loggedStart(StartAction start, OperatorLog log) {
  if (!log.on()) return start;
  return [start = std::move(start), log = std::move(log)](
             const Context& context) -> Result<std::shared_ptr<participant::Participant>> {
    auto started = start(context);
    if (!started) {
      log.write(std::string(kLogParticipantStartFailed) + started.error().text());
      return started;
    }
    log.write(kLogParticipantStarted);
    return std::shared_ptr<participant::Participant>(std::make_shared<LoggedParticipant>(std::move(*started), log));
  };
}

SignAction loggedSign(SignAction sign, OperatorLog log) {
  // An empty sign action must stay empty: pollParticipant tests it before calling, and a wrapper
  // would pass that test and then throw std::bad_function_call.
  if (!log.on() || !sign) return sign;
  return [sign = std::move(sign), log = std::move(log)](const RewardChallenge& challenge,
                                                        const participant::NodeStatus& status) {
    auto proof = sign(challenge, status);
    if (proof) {
      log.write(std::string(kLogRewardSigned) + status.HeadNumber);
    } else {
      log.write(std::string(kLogRewardNotSigned) + proof.error().text());
    }
    return proof;
  };
}

}  // namespace korva::supervision
