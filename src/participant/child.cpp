#include "participant/child.hpp"

#include <system_error>
#include <vector>

#include "core/scope_exit.hpp"

#include "participant/command_line.hpp"
#include "participant/configuration.hpp"
#include "participant/identity.hpp"
#include "participant/monetary_readiness.hpp"
#include "platform/thread_name.hpp"

namespace korva::participant {
namespace {

// One pipe's worth per read: large enough that a participant writing flat out is never held up by
// the copier.
constexpr std::size_t kCopyBuffer = 64 * 1024;

}  // namespace

Child::Child(Context bridge, std::unique_ptr<LocalApi> api, platform::OpenFile log, Clock::time_point started)
    : bridge_(std::move(bridge)), api_(std::move(api)), started_(started), output_(std::move(log)) {}

Child::~Child() {
  if (process_) stop();
  if (watcher_.joinable()) watcher_.join();
}

Status Child::launch(platform::LaunchSpec spec, platform::LoopbackOwner& sockets) {
  auto process = platform::launch(spec);
  // The system's reason stays here: the caller's text is fixed.
  if (!process) return fail(kCannotStart);
  // Dropping the process on failure ends it and waits for it.
  auto contained = platform::containChild(**process);
  if (!contained) return fail(contained.error());
  process_ = std::move(*process);
  containment_ = std::move(*contained);
  sockets.adopt(*process_);
  // Both threads are made here, where a failure can be answered; the watcher could only terminate.
  try {
    copier_ = std::thread([this] {
      platform::nameThisThread("output copier");
      copyOutput();
    });
    watcher_ = std::thread([this] {
      platform::nameThisThread("watcher");
      watch();
    });
  } catch (const std::system_error&) {
    // Not watched, the participant may not run: the leash ends it and its output, and the copier
    // then finds the end of the pipe.
    containment_.close();
    if (copier_.joinable()) copier_.join();
    process_.reset();
    return fail(kCannotStart);
  }
  return {};
}

void Child::watch() {
  Result<int> status = process_->wait(Context::background());
  // Closing the leash first ends whatever the participant left behind, which also lets go of the
  // output pipe, so the drain below cannot be held open by a straggler.
  containment_.close();
  copier_.join();
  bridge_.cancel();
  (void)output_.file.close();
  deliver(std::move(status));
}

void Child::copyOutput() {
  LogWriter writer(output_);
  std::vector<char> buffer(kCopyBuffer);
  for (;;) {
    auto count = process_->readOutput(buffer);
    if (!count || *count == 0) return;
    // A failed write to node.log stops the writing, not the draining: the participant is never
    // blocked on a full pipe, and its marker is still seen.
    (void)writer.Write(std::string_view(buffer.data(), *count));
  }
}

void Child::deliver(Result<int> status) {
  {
    std::lock_guard lock(mutex_);
    done_ = std::move(status);
  }
  ended_.notify_all();
}

bool Child::exited() {
  std::lock_guard lock(mutex_);
  return done_.has_value();
}

bool Child::waitExited(Clock::duration limit) {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, limit, [this] { return done_.has_value(); });
}

void Child::stop() {
  std::call_once(stopOnce_, [this] {
    bridge_.cancel();
    (void)process_->terminate();  // an already ended process is no failure worth telling
    if (waitExited(kStopGrace)) return;
    (void)process_->terminate();
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return done_.has_value(); });
  });
}

Readiness Child::readiness(const Context& context, const consensus::Manifest& manifest) {
  return participant::readiness(context, *api_, manifest);
}



platform::Path defaultParticipantExecutable(const platform::Path& ownExecutable) {
  return ownExecutable.parent_path() / kParticipantExecutableName;
}

Result<std::shared_ptr<Child>> startChild(const Context& context, const platform::Path& companionDirectory,
                                          const platform::Path& executable, const pairing::Pairing& pairing,
                                          const ChildSettings& settings) {
  const consensus::Manifest& manifest = pairing.Manifest;
  // The participant runs inside the directory and is told where its files are: the paths must not
  // depend on a working directory.
  auto directory = platform::absoluteClean(companionDirectory);
  if (!directory) return fail(directory.error());

  auto identity = ownIdentity(*directory, manifest);
  if (!identity) return fail(identity.error());

  const Context bridge = context.withCancel();
  // Until the participant runs, leaving early stops the bridge; what else was made closes itself.
  ScopeExit stopBridge([&bridge] { bridge.cancel(); });
  // Shared by the bridge and the local API: the participant's sockets, named once it is launched.
  const std::shared_ptr<platform::LoopbackOwner> sockets = platform::participantSockets();
  auto bridgePort = settings.startBridge(bridge, sockets);
  if (!bridgePort) return fail(bridgePort.error());
  auto apiPort = freePort();
  if (!apiPort) return fail(apiPort.error());
  const platform::Path configuration = *directory / kConfigurationFileName;
  if (auto written = writeConfig(configuration, *apiPort, manifest, *identity, settings.settings); !written) {
    return fail(written.error());
  }
  auto log = platform::openRotated(*directory / kLogFileName, *directory / kPreviousLogFileName);
  if (!log) return fail(log.error());
  if (!log->kept && settings.tell) settings.tell(std::string(kLogPreviousLogNotKept) + log->kept.error().text());

  platform::LaunchSpec spec{
      .executable = executable,
      .arguments = participantArguments(configuration, bootstrapAddress(*bridgePort, manifest.BootstrapPeerID), manifest),
      .workingDirectory = *directory,
      .environment = participantEnvironment(settings.environment, *directory, identity->APIPassword)};
  // The port was free when it was chosen, and anyone could have taken it since: the password goes only
  // to the participant's listener.
  auto api = std::make_unique<LocalApi>(apiBase(*apiPort), identity->APIPassword,
                                        [sockets, port = *apiPort] { return sockets->listener(port); });
  auto child = std::make_shared<Child>(bridge, std::move(api), std::move(log->file), Child::Clock::now());
  // On failure nothing of the launch runs any more, and the log closes with the child.
  if (auto launched = child->launch(std::move(spec), *sockets); !launched) return fail(launched.error());
  stopBridge.release();
  return child;
}

}  // namespace korva::participant
