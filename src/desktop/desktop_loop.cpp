#include "desktop/desktop_loop.hpp"

#include <memory>
#include <optional>
#include <thread>

#include "desktop/command_queue.hpp"
#include "desktop/command_reader.hpp"
#include "desktop/display.hpp"
#include "desktop/interruptible_request.hpp"
#include "desktop/status_record.hpp"
#include "desktop/ticker.hpp"
#include "net/request.hpp"
#include "pairing/node_label.hpp"
#include "supervision/console_loop.hpp"
#include "supervision/control_answer.hpp"
#include "supervision/report.hpp"

namespace korva::desktop {
namespace {

using supervision::kRunning;
using supervision::kStopped;

// Whether the loop goes on after a step; a failed status write ends it with that error.
using Step = Result<bool>;

class DesktopLoop {
 public:
  DesktopLoop(const Context& context, DesktopSettings settings)
      : context_(context.withCancel()), settings_(std::move(settings)), request_(settings_.requestLimit) {
    status_ = DesktopStatus{};
    status_.GenesisHash = settings_.pinnedGenesis;
    status_.Paired = !settings_.pairing.NodeID.empty();
    status_.NodeLabel = pairing::cleanNodeLabel(settings_.pairing.NodeLabel);
  }

  Status run(platform::InputStream& input) {
    std::jthread reader([this, &input] {
      readDesktopCommands(context_, input, queue_, request_, [context = context_] { context.cancel(); });
    });
    Status result = loop();
    exitStep();
    return result;  // the reader ends with the loop's context and is joined here
  }

 private:
  Status loop() {
    if (auto written = write(); !written) return written;
    Ticker ticker(Ticker::Clock::now(), settings_.pollInterval);
    for (;;) {
      if (context_.done()) return {};
      Step step = true;
      if (auto now = Ticker::Clock::now(); ticker.due(now)) {
        ticker.take(now);
        step = poll();
      } else if (auto command = queue_.pop(context_, ticker.next())) {
        if (context_.done()) return {};
        step = handle(*command);
      }
      if (!step) return fail(step.error());
      if (!*step) return {};
    }
  }

  Step handle(const DesktopCommand& command) {
    if (command.invalid) {
      status_.ErrorCode = kInvalidCommand;
      return written();
    }
    if (command.command == "quit") return false;
    if (command.command == "stop") return stop();
    return start();
  }

  Step stop() {
    drop();
    setStatus(kStopped, kStopped, "");
    if (auto w = write(); !w) return fail(w.error());
    if (!controlUpdate(kStopped)) status_.ErrorCode = kControlUnavailable;
    request_.lowerHalt();
    (void)interruptible([&](const Context& c) { return report(c); });
    if (auto w = write(); !w) return fail(w.error());
    polling_ = false;
    held_ = false;
    return true;
  }

  Step start() {
    if (polling_ && participant_) return written();
    drop();
    setStatus("connecting", kRunning, "");
    if (auto w = write(); !w) return fail(w.error());
    if (!controlUpdate(kRunning)) {
      setStatus("error", kStopped, kControlUnavailable);
      polling_ = false;
      held_ = false;
      return written();
    }
    held_ = false;
    polling_ = true;
    return poll();
  }

  Step poll() {
    if (context_.done()) return false;
    if (request_.halted()) return true;
    if (!polling_) return written();  // the idle keep-alive

    supervision::ControlAnswer answer;
    Status read = interruptible([&](const Context& c) {
      return net::request(c, settings_.client, "GET", manifest().ControlURL, settings_.pairing.Token, net::none,
                          answer);
    });
    if (context_.done()) return false;
    if (request_.halted()) return true;
    if (!read || !supervision::knownDesiredState(answer.DesiredState)) {
      drop();
      setStatus("error", kStopped, kControlUnavailable);
      polling_ = false;
      return written();
    }

    status_.DesiredState = answer.DesiredState;
    bool nextHeld = held_;
    if (answer.DesiredState == kStopped) {
      drop();
      status_.Phase = kStopped;
      status_.ErrorCode.clear();
      nextHeld = false;
    } else if (!participant_ && !held_) {
      if (auto started = settings_.start(context_)) {
        participant_ = std::move(*started);
        status_.Phase = "connecting";
        status_.ErrorCode.clear();
        nextHeld = false;
      } else {
        status_.Phase = "error";
        status_.ErrorCode = supervision::kNodeStartFailed;
        nextHeld = true;
      }
    }

    proof_.reset();
    if (participant_) judge(answer, nextHeld);
    held_ = nextHeld;
    if (auto w = write(); !w) return fail(w.error());

    // A report cut short by "stop" counts as failed like any other: the front end sees it.
    Status sent = interruptible([&](const Context& c) { return report(c); });
    if (!sent) {
      drop();
      setStatus("error", kStopped, kTelemetryUnavailable);
      polling_ = false;
      return written();
    }
    polling_ = true;
    return true;
  }

  void judge(const supervision::ControlAnswer& answer, bool& nextHeld) {
    if (participant_->exited()) {
      drop();
      status_.Phase = "error";
      status_.ErrorCode = supervision::kNodeExited;
      nextHeld = true;
      return;
    }
    if (participant_->hitHistoryLimit()) {
      drop();
      status_.Phase = "error";
      status_.ErrorCode = supervision::kHistoryLimit;
      nextHeld = true;
      return;
    }
    auto [node, ready] = participant_->readiness(manifest());
    status_.UptimeSeconds = supervision::uptimeSeconds(participant_->runningSince(), std::chrono::steady_clock::now());
    showNodeFigures(status_, node, settings_.pinnedGenesis);
    status_.Phase = ready ? "ready" : "syncing";
    status_.ErrorCode.clear();
    if (ready && answer.RewardChallenge && settings_.sign) {
      if (auto proof = settings_.sign(*answer.RewardChallenge, node)) proof_ = std::move(*proof);
    }
  }

  // Stops and forgets the participant and clears everything it showed.
  void drop() {
    if (participant_) participant_->stop();
    participant_.reset();
    proof_.reset();
    status_.HeadNumber.reset();
    status_.HeadHash.reset();
    status_.ProcessMemoryBytes.reset();
    status_.PeerCount = 0;
    status_.UptimeSeconds = 0;
  }

  void exitStep() {
    drop();
    setStatus(kStopped, kStopped, "");
    {
      // Neither the loop's context nor interruptible: the wallet hears "stopped" after an interrupt too.
      Context limited = Context::background().withTimeout(kExitBudget);
      (void)controlUpdate(limited, kStopped);
      (void)report(limited);
      (void)write();
      limited.cancel();
    }
    context_.cancel();
  }

  template <class Exchange>
  Status interruptible(Exchange exchange) {
    auto begun = request_.begin(context_);
    Status result = exchange(begun.context());
    begun.release();
    return result;
  }

  bool controlUpdate(std::string_view state) {
    return interruptible([&](const Context& c) { return controlUpdate(c, state); }).has_value();
  }

  Status controlUpdate(const Context& context, std::string_view state) {
    return net::request(context, settings_.client, "POST", manifest().ControlURL, settings_.pairing.Token,
                        supervision::ControlUpdate{std::string(state)}, net::none);
  }

  Status report(const Context& context) {
    supervision::Report body;
    body.Phase = status_.Phase;
    body.GenesisHash = status_.GenesisHash;
    body.HeadNumber = status_.HeadNumber;
    body.HeadHash = status_.HeadHash;
    body.ProcessMemoryBytes = status_.ProcessMemoryBytes;
    body.PeerCount = status_.PeerCount;
    body.UptimeSeconds = status_.UptimeSeconds;
    body.ErrorCode = status_.ErrorCode;
    if (status_.Phase == "ready" && participant_ && proof_) body.RewardProof = proof_;
    return net::request(context, settings_.client, "POST", manifest().TelemetryURL, settings_.pairing.Token, body,
                        net::none);
  }

  void setStatus(std::string_view phase, std::string_view desired, std::string_view errorCode) {
    status_.Phase = phase;
    status_.DesiredState = desired;
    status_.ErrorCode = errorCode;
  }

  Status write() { return settings_.output(encodeStatusLine(status_)); }
  Step written() {
    if (auto w = write(); !w) return fail(w.error());
    return true;
  }

  const consensus::Manifest& manifest() const { return settings_.pairing.Manifest; }

  Context context_;
  DesktopSettings settings_;
  CommandQueue queue_;
  InterruptibleRequest request_;
  DesktopStatus status_;
  std::shared_ptr<DesktopParticipant> participant_;
  std::optional<supervision::RewardHeartbeatProof> proof_;
  bool polling_ = false;
  bool held_ = false;
};

}  // namespace

Status runDesktopWith(const Context& context, platform::InputStream& input, DesktopSettings settings) {
  DesktopLoop loop(context, std::move(settings));
  return loop.run(input);
}

}  // namespace korva::desktop
