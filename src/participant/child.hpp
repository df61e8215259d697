#pragma once
// One running participant: started with its identity, configuration, relay bridge, log and
// environment, tied to this program's life, watched until it ends, and stopped on request.
//
// Threads per child: the watcher, which waits for the process's end, and the output copier, which
// drains its output into node.log. The caller's loop asks the questions below from its own thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/settings.hpp"
#include "pairing/pairing_record.hpp"
#include "participant/local_api.hpp"
#include "participant/log_writer.hpp"
#include "participant/participant.hpp"
#include "participant/readiness.hpp"
#include "platform/loopback_owner.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"

namespace korva::participant {

inline constexpr std::string_view kCannotStart = "could not start the participant binary";
// The operator log's line when the previous node.log could not become node.log.1; the reason follows.
inline constexpr std::string_view kLogPreviousLogNotKept = "previous participant log not kept: ";
// How long stop waits for the end after the first forced termination before forcing it again.
inline constexpr std::chrono::seconds kStopGrace{5};

// Starts the relay bridge under `stop` for the participant that `owner` will name, and returns the
// port of its listener on 127.0.0.1; the cancellation of `stop` closes the listener and every bridged
// connection.
using BridgeStarter =
    std::function<Result<std::uint16_t>(const Context& stop, std::shared_ptr<platform::LoopbackOwner> owner)>;

// What startChild takes from its caller besides the directory, the executable and the pairing.
struct ChildSettings {
  Settings settings;                     // the build's origin and genesis, for the manifest check
  std::vector<std::string> environment;  // this process's environment, "NAME=value" in order
  BridgeStarter startBridge;
  std::function<void(std::string_view line)> tell;  // a line for the operator log; may be empty
};

class Child final : public Participant {
 public:
  using Clock = std::chrono::steady_clock;

  Child(Context bridge, std::unique_ptr<LocalApi> api, platform::OpenFile log, Clock::time_point started);
  // Stops the participant if it still runs and waits for the watcher.
  ~Child() override;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The watcher has delivered the end of the process; never waits.
  bool exited() override;

  Clock::time_point runningSince() const noexcept override { return started_; }
  bool hitHistoryLimit() const noexcept override { return output_.historyLimit.load(); }

  // Cancels the bridge, forces the participant to end and waits until it is gone: kStopGrace after
  // the first termination, then a second one and no limit. Runs once; a later or concurrent call
  // waits for the first to finish.
  void stop() override;

  // The checks and exchanges of the participant's local API.
  Readiness readiness(const Context& context, const consensus::Manifest& manifest) override;

  // For startChild: launches `spec` and, once the process is contained, names it to `sockets` and
  // watches it. On failure nothing of the launch is left running.
  Status launch(platform::LaunchSpec spec, platform::LoopbackOwner& sockets);

 private:
  // The tests' view of the exit status, the output count and the local API, which the loop never asks
  // for (tests/participant/child_inspector.hpp).
  friend struct ChildInspector;

  // Waits at most `limit` for the end; true once it has been delivered.
  bool waitExited(Clock::duration limit);
  void watch();
  void copyOutput();
  void deliver(Result<int> status);

  Context bridge_;  // cancelling it ends the relay bridge
  std::unique_ptr<LocalApi> api_;
  Clock::time_point started_;
  OutputLog output_;

  std::unique_ptr<platform::Process> process_;  // set by launch() before the watcher starts
  platform::Containment containment_;           // used by the watcher only
  std::thread copier_;   // started with the watcher, joined by it
  std::thread watcher_;

  std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<Result<int>> done_;  // the wait result, delivered once
  std::once_flag stopOnce_;
};

// The participant executable's default place: beside this program's own executable.
platform::Path defaultParticipantExecutable(const platform::Path& ownExecutable);

// Starts the participant of `companionDirectory` for `pairing`, with every step undone on failure.
Result<std::shared_ptr<Child>> startChild(const Context& context, const platform::Path& companionDirectory,
                                          const platform::Path& executable, const pairing::Pairing& pairing,
                                          const ChildSettings& settings);

}  // namespace korva::participant
