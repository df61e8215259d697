#include "desktop/desktop_loop.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "desktop/command_queue.hpp"
#include "desktop/command_reader.hpp"
#include "desktop/interruptible_request.hpp"
#include "desktop/status_record.hpp"
#include "desktop/ticker.hpp"
#include "desktop/transition.hpp"
#include "net/request.hpp"
#include "pairing/node_label.hpp"
#include "platform/thread_name.hpp"
#include "supervision/control_answer.hpp"
#include "supervision/poll_step.hpp"

namespace korva::desktop {
namespace {

// Carries out what `transition` decides: the wallet exchanges, the participant, the status lines.
class DesktopLoop {
 public:
  DesktopLoop(const Context& context, DesktopSettings settings)
      : context_(context.withCancel()), settings_(std::move(settings)), request_(settings_.requestLimit) {
    DesktopStatus& status = state_.status;
    status.GenesisHash = settings_.pinnedGenesis;
    status.Paired = !settings_.pairing.NodeID.empty();
    status.NodeLabel = pairing::cleanNodeLabel(settings_.pairing.NodeLabel);
  }

  Status run(platform::InputStream& input) {
    std::jthread reader;
    try {
      reader = std::jthread([this, &input] {
        platform::nameThisThread("desktop reader");
        readDesktopCommands(context_, input, queue_, request_, [context = context_] { context.cancel(); });
      });
    } catch (const std::system_error&) {
      return fail(kNoReader);
    }
    Status result = loop();
    (void)carryOut(leave(std::move(state_)));
    context_.cancel();
    return result;  // the reader ends with the loop's context and is joined here
  }

 private:
  Status loop() {
    if (auto written = write(); !written) return written;
    Ticker ticker(Ticker::Clock::now(), settings_.pollInterval);
    for (;;) {
      if (context_.done()) return {};
      std::optional<Event> event;
      if (auto now = Ticker::Clock::now(); ticker.due(now)) {
        ticker.take(now);
        event = event::Tick{};
      } else if (auto command = queue_.pop(context_, ticker.next())) {
        if (context_.done()) return {};
        event = commandEvent(*command);
      }
      if (!event) continue;
      auto goesOn = settle(std::move(*event));
      if (!goesOn) return fail(goesOn.error());
      if (!*goesOn) return {};
    }
  }

  // Takes `event` and every event that the outcomes of its actions lead to. False once the loop is
  // to end; a failed status write ends it with that error.
  Result<bool> settle(Event event) {
    for (;;) {
      Transition next = transition(std::move(state_), event, Signals{context_.done(), request_.halted()});
      const bool finished = next.finished;
      auto outcome = carryOut(std::move(next));
      if (!outcome) return fail(outcome.error());
      if (finished) return false;
      if (!*outcome) return true;
      event = std::move(**outcome);
    }
  }

  // Adopts the transition's state and carries out its actions; the last one's outcome, if any.
  Result<std::optional<Event>> carryOut(Transition next) {
    state_ = std::move(next.state);
    std::optional<Event> outcome;
    for (Action action : next.actions) {
      auto done = carryOut(action, next.answer);
      if (!done) return fail(done.error());
      outcome = std::move(*done);
    }
    return outcome;
  }

  Result<std::optional<Event>> carryOut(Action action, const supervision::ControlAnswer& answer) {
    switch (action) {
      case Action::writeLine:
        if (auto written = write(); !written) return fail(written.error());
        return std::nullopt;
      case Action::drop:
        if (participant_) participant_->stop();
        participant_.reset();
        return std::nullopt;
      case Action::updateRunning:
      case Action::updateStopped: {
        const std::string_view desired = action == Action::updateRunning ? supervision::kRunning : supervision::kStopped;
        Status sent = interruptible([&](const Context& c) { return controlUpdate(c, desired); });
        tellFailure(sent);
        return Event{event::Updated{std::string(desired), sent.has_value()}};
      }
      case Action::readControl: {
        supervision::ControlAnswer read;
        Status got = interruptible([&](const Context& c) {
          return net::request(c, settings_.client, "GET", manifest().ControlURL, settings_.pairing.Token, net::none,
                              read);
        });
        tellFailure(got);
        if (!got) return Event{event::ControlRead{}};
        if (supervision::knownDesiredState(read.DesiredState)) settings_.log.desiredState(read.DesiredState);
        return Event{event::ControlRead{std::move(read)}};
      }
      case Action::poll: {
        // A "stop" or "quit" cuts the readiness check short, as it does a wallet request; the start
        // before it runs under the loop's own context.
        auto judging = request_.begin(context_, std::nullopt);
        supervision::PollOutcome outcome = supervision::pollParticipant(
            context_,
            supervision::PollSetup{supervision::kDesktopRules, manifest(), settings_.start, settings_.sign,
                                   judging.context()},
            answer, participant_,
            supervision::LoopState{state_.held, state_.status.Phase, state_.status.ErrorCode});
        judging.release();
        return Event{event::Polled{std::move(outcome), participant_ != nullptr}};
      }
      case Action::report: {
        // A report cut short by "stop" counts as failed like any other: the front end sees it.
        Status sent = interruptible([&](const Context& c) { return report(c); });
        tellFailure(sent);
        return Event{event::Reported{sent.has_value()}};
      }
      case Action::lowerHalt:
        request_.lowerHalt();
        return std::nullopt;
      case Action::farewell: {
        // Neither the loop's context nor interruptible: the wallet hears "stopped" after an interrupt too.
        settings_.log.write(supervision::kLogShuttingDown);
        Context limited = Context::background().withTimeout(settings_.exitBudget);
        (void)controlUpdate(limited, supervision::kStopped);
        Status sent = report(limited);
        limited.cancel();
        settings_.log.write(sent ? std::string(supervision::kLogFinalReportSent)
                                 : std::string(supervision::kLogFinalReportFailed) + sent.error().text());
        return std::nullopt;
      }
      case Action::finalLine:
        // Written after an interrupt too, but a front end that stopped reading holds up the end no
        // longer than the posts before it may take.
        (void)write(Context::background().withTimeout(std::min<std::chrono::milliseconds>(settings_.lineWriteLimit,
                                                                                          settings_.exitBudget)));
        return std::nullopt;
    }
    return std::nullopt;
  }

  // A failed wallet exchange, unless a "stop", "quit" or the interrupt cut it short.
  void tellFailure(const Status& exchanged) const {
    if (exchanged || context_.done() || request_.halted()) return;
    settings_.log.write(std::string(supervision::kLogExchangeFailed) + exchanged.error().text());
  }

  template <class Exchange>
  Status interruptible(Exchange exchange) {
    auto begun = request_.begin(context_);
    Status result = exchange(begun.context());
    begun.release();
    return result;
  }

  Status controlUpdate(const Context& context, std::string_view state) {
    return net::request(context, settings_.client, "POST", manifest().ControlURL, settings_.pairing.Token,
                        supervision::ControlUpdate{std::string(state)}, net::none);
  }

  Status report(const Context& context) {
    return net::request(context, settings_.client, "POST", manifest().TelemetryURL, settings_.pairing.Token,
                        desktopReport(state_), net::none);
  }

  // The reader's "quit" and end of input end the loop's context, and so a line waiting to be written;
  // "stop" does not. Once a line has failed (or timed out), none is tried again: its error stands for
  // the output.
  Status write() { return write(context_.withTimeout(settings_.lineWriteLimit)); }

  Status write(const Context& limited) {
    if (outputFailure_) return fail(*outputFailure_);
    const DesktopStatus& status = state_.status;
    settings_.log.phase(status.Phase, status.ErrorCode, status.HeadNumber, status.PeerCount);
    Status written = settings_.output(limited, encodeStatusLine(status));
    limited.cancel();
    if (written) return {};
    // Given up because the loop is ending: how it ends is for the loop to say, not the output, and
    // the final line still gets its own short wait.
    if (written.error() == platform::kOutputAbandoned) return {};
    outputFailure_ = written.error();
    return written;
  }

  const consensus::Manifest& manifest() const { return settings_.pairing.Manifest; }

  Context context_;
  DesktopSettings settings_;
  CommandQueue queue_;
  InterruptibleRequest request_;
  DesktopState state_;
  std::shared_ptr<participant::Participant> participant_;
  std::optional<Error> outputFailure_;
};

}  // namespace

Status runDesktopWith(const Context& context, platform::InputStream& input, DesktopSettings settings) {
  DesktopLoop loop(context, std::move(settings));
  return loop.run(input);
}

}  // namespace korva::desktop
