#include "command/run_command.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <iostream>
#include <thread>

#include "command/options.hpp"
#include "desktop/desktop_loop.hpp"
#include "net/client.hpp"
#include "pairing/load_pairing.hpp"
#include "pairing/refresh.hpp"
#include "participant/child.hpp"
#include "platform/file_lock.hpp"
#include "platform/platform.hpp"
#include "platform/process_environment.hpp"
#include "platform/standard_streams.hpp"
#include "platform/thread_name.hpp"
#include "relay/bridge.hpp"
#include "supervision/console_loop.hpp"
#include "supervision/logged_actions.hpp"
#include "supervision/reward_signing.hpp"

namespace korva::command {
namespace {

inline constexpr std::chrono::seconds kRequestLimit{8};

// The one I/O context of `run`, on a thread of its own: every relay bridge of every participant
// lives on it, so a bridge costs no thread per connection.
class IoThread {
 public:
  IoThread()
      : work_(boost::asio::make_work_guard(io_)), thread_([this] {
          platform::nameThisThread("I/O thread");
          io_.run();
        }) {}
  ~IoThread() {
    work_.reset();
    io_.stop();
    thread_.join();
  }
  boost::asio::io_context& io() { return io_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

Result<platform::Path> participantExecutable(const std::string& nodeBinary) {
  platform::Path path;
  if (!nodeBinary.empty()) {
    path = platform::utf8Path(nodeBinary);
  } else {
    auto own = platform::ownExecutable();
    if (!own) return fail(own.error());
    path = participant::defaultParticipantExecutable(*own);
  }
  auto absolute = platform::absoluteClean(path);
  if (!absolute) return fail(absolute.error());
  auto info = platform::examine(*absolute);
  if (!info || info->kind != platform::FileKind::regular) return fail(kBinaryMissing);
  return *absolute;
}

Status checkLockFile(const platform::Path& lockPath) {
  auto info = platform::examine(lockPath);
  if (!info) return info.error().notFound() ? Status{} : fail(kCannotInspectLock);
  if (info->kind != platform::FileKind::regular || !platform::privatePermissions(lockPath, *info)) {
    return fail(kInvalidLockFile);
  }
  return {};
}

}  // namespace

Status run(const Context& context, std::span<const std::string> arguments, const RunEnvironment& environment) {
  auto options = parseRunOptions(arguments, environment.errors);
  if (!options) return fail(options.error());
  const Settings& settings = environment.settings;

  auto directory = platform::absoluteClean(platform::utf8Path(options->dataDir));
  if (!directory) return fail(directory.error());
  auto loaded = pairing::loadPairing(settings, *directory);
  if (!loaded) return fail(loaded.error());

  const platform::Path lockPath = *directory / kLockFileName;
  if (auto checked = checkLockFile(lockPath); !checked) return checked;
  auto lock = platform::lockExclusive(lockPath);
  if (!lock) return fail(kAlreadyRunning);

  auto executable = participantExecutable(options->nodeBinary);
  if (!executable) return fail(executable.error());

  const Settings::TestLimits& limits = settings.testLimits;
  net::Client client = net::client(limits.request.value_or(kRequestLimit), environment.clientOptions);
  auto refreshed = pairing::refreshManifest(context, client, settings, *directory, *loaded);
  if (!refreshed) return fail(refreshed.error());
  const pairing::Pairing pairing = std::move(*refreshed);

  IoThread io;
  supervision::StartAction start =
      [&](const Context& loopContext) -> Result<std::shared_ptr<participant::Participant>> {
    participant::ChildSettings childSettings{
        .settings = settings,
        .environment = environment.environment,
        .startBridge = [&](const Context& stop) {
          return relay::startBridge(io.io(), stop,
                                    relay::BridgeSettings{.relayUrl = pairing.Manifest.RelayURL,
                                                          .token = pairing.Token,
                                                          .trust = environment.clientOptions.trust});
        },
    };
    auto child = participant::startChild(loopContext, *directory, *executable, pairing, childSettings);
    if (!child) return fail(child.error());
    return std::shared_ptr<participant::Participant>(std::move(*child));
  };
  supervision::SignAction sign = [&](const supervision::RewardChallenge& challenge,
                                     const participant::NodeStatus& status) {
    return supervision::signRewardHeartbeat(*directory, challenge, std::chrono::system_clock::now(), pairing, status,
                                            settings);
  };

  start = supervision::loggedStart(std::move(start), environment.log);
  sign = supervision::loggedSign(std::move(sign), environment.log);

  if (options->desktop) {
    auto input = platform::standardInput();
    if (!input) return fail(input.error());
    auto output = platform::standardOutput();
    if (!output) return fail(output.error());
    return desktop::runDesktopWith(context, **input,
                                   desktop::DesktopSettings{
                                       .pinnedGenesis = settings.genesisHash,
                                       .pairing = pairing,
                                       .output = desktop::outputWriter(**output),
                                       .client = net::client(limits.request.value_or(kRequestLimit),
                                                             environment.clientOptions),
                                       .pollInterval = settings.pollInterval,
                                       .start = std::move(start),
                                       .sign = std::move(sign),
                                       .requestLimit = limits.desktopRequest.value_or(desktop::kRequestLimit),
                                       .log = environment.log,
                                   });
  }
  return supervision::runConsoleLoop(context,
                                     supervision::ConsoleSettings{.pairing = pairing,
                                                                  .client = client,
                                                                  .pollInterval = settings.pollInterval,
                                                                  .start = std::move(start),
                                                                  .sign = std::move(sign),
                                                                  .log = environment.log},
                                     environment.out);
}

}  // namespace korva::command
