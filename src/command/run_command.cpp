/*
 * Prepares one companion directory and then hands control to a supervision loop. Loading the
 * pairing, taking the lock, finding the executable and refreshing the manifest happen in that
 * order, and the first failure ends the run with its error. The start and sign actions are
 * closures over local variables of the run, so they may be called only until it returns. The
 * desktop option decides which of two loops receives them.
 */
#include "command/run_command.hpp"

#include <iostream>
#include <memory>

#include "command/io_thread.hpp"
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
#include "relay/bridge.hpp"
#include "supervision/console_loop.hpp"
#include "supervision/logged_actions.hpp"
#include "supervision/reward_signing.hpp"

namespace korva::command {
namespace {

inline constexpr std::chrono::seconds kRequestLimit{8};

// An explicit path wins; otherwise the path is derived from this process's own executable. Either
// one is made absolute before the check, and an examine error of whatever kind gives the same
// message as a file that is not regular.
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
  // Only notFound passes. With another error the state of the file is unknown, so the run stops
  // before trying to lock it.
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
  // A failed lock of whatever cause is reported as already running. The result stays in scope
  // until run returns and, being declared earlier, is destroyed after the I/O thread.
  auto lock = platform::lockExclusive(lockPath);
  if (!lock) return fail(kAlreadyRunning);

  // Checked before the refresh, so a missing binary ends the run without waiting on the wallet.
  auto executable = participantExecutable(options->nodeBinary);
  if (!executable) return fail(executable.error());

  const Settings::TestLimits& limits = settings.testLimits;
  net::Client client = net::client(limits.request.value_or(kRequestLimit), environment.clientOptions);
  // Comes after the lock, so a second run that cannot get the lock never reaches the refresh.
  auto refreshed = pairing::refreshManifest(context, client, settings, *directory, *loaded);
  if (!refreshed) return fail(refreshed.error());
  // The bridge, the child and the signing below use this refreshed pairing, not the one first
  // loaded. The closures refer to it, so it has to stay in place until the loop has ended.
  const pairing::Pairing pairing = std::move(*refreshed);

  // Made with the first bridge: a thread the system will not give is then one more start failure,
  // reported as such, and the run goes on (and ends) with its final report.
  std::unique_ptr<IoThread> io;
  // Refers to the log inside environment, so each copy of this function is valid only as long as
  // environment is.
  const auto tell = [&log = environment.log](std::string_view line) { log.write(line); };
  // Each call builds new child settings and starts a new child, while the pairing, the executable
  // path and the I/O thread are shared between calls.
  supervision::StartAction start =
      [&](const Context& loopContext) -> Result<std::shared_ptr<participant::Participant>> {
    participant::ChildSettings childSettings{
        .settings = settings,
        .environment = environment.environment,
        .startBridge = [&](const Context& stop,
                           std::shared_ptr<platform::LoopbackOwner> owner) -> Result<std::uint16_t> {
          // Once made, the thread serves later bridges too. After a failure io stays empty, so the
          // next bridge tries again.
          if (!io) {
            auto started = IoThread::start(environment.log);
            if (!started) return fail(started.error());
            io = std::move(*started);
          }
          return relay::startBridge(io->io(), stop,
                                    relay::BridgeSettings{.relayUrl = pairing.Manifest.RelayURL,
                                                          .token = pairing.Token,
                                                          .trust = environment.clientOptions.trust,
                                                          .tell = tell,
                                                          .owner = std::move(owner)});
        },
        .tell = tell,
    };
    auto child = participant::startChild(loopContext, *directory, *executable, pairing, childSettings);
    if (!child) return fail(child.error());
    return std::shared_ptr<participant::Participant>(std::move(*child));
  };
  // Reads the clock on each call, so signing gets the current time and not the time the run began.
  supervision::SignAction sign = [&](const supervision::RewardChallenge& challenge,
                                     const participant::NodeStatus& status) {
    return supervision::signRewardHeartbeat(*directory, challenge, std::chrono::system_clock::now(), pairing, status,
                                            settings);
  };

  // Wrapping before the branch gives both loops the same logged actions.
  start = supervision::loggedStart(std::move(start), environment.log);
  sign = supervision::loggedSign(std::move(sign), environment.log);

  if (options->desktop) {
    // input and output stay in this scope because the loop works on the streams they point to;
    // they last until runDesktopWith has returned.
    auto input = platform::standardInput();
    if (!input) return fail(input.error());
    auto output = platform::standardOutput();
    if (!output) return fail(output.error());
    // The desktop loop gets a second client with the same time limit, while the console loop is
    // given the one that refreshed the manifest.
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
