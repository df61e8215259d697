// The participant as the companion runs it, against the substitute participant:
// - output copying: the substitute writes 256 MiB at start as fast as it can, then opens its API. The
//   time until the API answers, with the companion copying and capping the output into node.log,
//   beside the same substitute writing straight to /dev/null (the goal: at least 0.9 times as fast)
//   and into a pipe drained by a bare reader (the cost of the pipe alone); and, side by side, against a
//   bare reader with the same 64 KiB buffer writing node.log in the same directory (the honest goal);
// - one readiness verification with the probe and the monetary fork, over a kept-alive connection.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <fstream>
#include <thread>

#include "crypto/keccak.hpp"
#include "encoding/hex.hpp"
#include "participant/child.hpp"
#include "participant/child_inspector.hpp"
#include "participant/command_line.hpp"
#include "participant/configuration.hpp"
#include "participant/greeting_bridge.hpp"
#include "participant/identity.hpp"
#include "participant/log_writer.hpp"
#include "participant/loopback_bridge.hpp"
#include "participant/manifests.hpp"
#include "platform/process_environment.hpp"
#include "support/temporary_directory.hpp"

namespace {

using namespace korva;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kSubstitute = SUBSTITUTE_PARTICIPANT_BIN;
constexpr std::uint64_t kOutputBytes = 256ULL * 1024 * 1024;

// A private companion directory.
struct Companion {
  Companion() { fs::permissions(directory.path(), fs::perms::owner_all, fs::perm_options::replace); }

  void control(const std::string& json) const {
    std::ofstream(directory.path() / "control.tmp") << json;
    fs::rename(directory.path() / "control.tmp", directory.path() / "substitute-control.json");
  }

  testsupport::TemporaryDirectory directory;
  pairing::Pairing pairing{.NodeID = "node-1", .Token = std::string(32, 't'), .Manifest = participanttest::forkManifest()};
};

// Waits until the local API answers at all; false after a minute.
bool awaitApi(participant::LocalApi& api) {
  for (auto end = Clock::now() + 60s; Clock::now() < end;) {
    participant::NodeStatus status;
    auto read = api.local(Context::background(), "GET", participant::kNodeStatusPath, net::none, status);
    if (read || read.error() != participant::kStartingOrSyncing) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// One start with the companion copying and capping the output into node.log: the seconds until the
// API answered, or nothing.
std::optional<double> copierRun() {
  Companion companion;
  companion.control(R"({"printBytes":)" + std::to_string(kOutputBytes) + "}");
  participanttest::LoopbackBridge bridge;
  const auto begin = Clock::now();
  auto child = participant::startChild(Context::background(), companion.directory.path(), kSubstitute,
                                       companion.pairing,
                                       {.settings = participanttest::kSettings,
                                        .environment = platform::environmentEntries(),
                                        .startBridge = bridge.starter()});
  if (!child) return std::nullopt;
  const bool up = awaitApi(participant::ChildInspector::api(**child));
  const auto end = Clock::now();
  const bool whole = participant::ChildInspector::outputBytes(**child) >= static_cast<std::int64_t>(kOutputBytes);
  (*child)->stop();
  if (!up || !whole) return std::nullopt;
  return std::chrono::duration<double>(end - begin).count();
}

void BM_OutputCopiedIntoNodeLog(benchmark::State& state) {
  for (auto _ : state) {
    auto seconds = copierRun();
    if (!seconds) {
      state.SkipWithError("korva-substitute-participant did not come up after its output");
      return;
    }
    state.SetIterationTime(*seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kOutputBytes));
}
BENCHMARK(BM_OutputCopiedIntoNodeLog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Where the start by hand sends the output: the null device; a pipe that a bare reader (one 64 KiB
// buffer, as the copier's) drains and drops; or the same reader writing into a file in the companion's
// directory, up to node.log's cap (the bytes the copier writes) or all of it.
enum class Output { devNull, pipeDropped, pipeToFileCapped, pipeToFileWhole };

// The same start by hand, without the companion: the seconds until the API answered, or an error.
Result<double> byHandRun(Output output) {
  {
    Companion companion;
    companion.control(R"({"printBytes":)" + std::to_string(kOutputBytes) + "}");
    const fs::path directory = companion.directory.path();
    const consensus::Manifest& manifest = companion.pairing.Manifest;
    auto identity = participant::ownIdentity(directory, manifest);
    auto port = participant::freePort();
    if (!identity || !port ||
        !participant::writeConfig(directory / participant::kConfigurationFileName, *port, manifest, *identity,
                                  participanttest::kSettings)) {
      return fail("no configuration");
    }
    std::vector<std::string> arguments = participant::participantArguments(
        directory / participant::kConfigurationFileName, participant::bootstrapAddress(1, manifest.BootstrapPeerID), manifest);
    arguments.insert(arguments.begin(), kSubstitute.string());
    std::vector<std::string> environment =
        participant::participantEnvironment(platform::environmentEntries(), directory, identity->APIPassword);
    auto pointers = [](std::vector<std::string>& texts) {
      std::vector<char*> out;
      for (std::string& text : texts) out.push_back(text.data());
      out.push_back(nullptr);
      return out;
    };
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    int pipeEnds[2] = {-1, -1};
    const bool throughPipe = output != Output::devNull;
    if (throughPipe && ::pipe2(pipeEnds, O_CLOEXEC) != 0) return fail("no pipe");
    int file = -1;
    if (output == Output::pipeToFileCapped || output == Output::pipeToFileWhole) {
      file = ::open((directory / participant::kLogFileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (file < 0) return fail("no log file");
    }
    const std::int64_t cap = output == Output::pipeToFileCapped ? participant::kLogCap : INT64_MAX;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (throughPipe) {
      posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    participant::LocalApi api(participant::apiBase(*port), identity->APIPassword);

    const auto begin = Clock::now();
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, kSubstitute.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    std::thread reader;
    if (throughPipe) {
      ::close(pipeEnds[1]);
      reader = std::thread([read = pipeEnds[0], file, cap] {
        std::vector<char> buffer(64 * 1024);
        std::int64_t written = 0;
        for (;;) {
          const ssize_t count = ::read(read, buffer.data(), buffer.size());
          if (count <= 0) break;
          if (file >= 0 && written < cap) {
            const auto size = static_cast<std::size_t>(std::min<std::int64_t>(count, cap - written));
            if (::write(file, buffer.data(), size) != static_cast<ssize_t>(size)) break;
            written += static_cast<std::int64_t>(size);
          }
        }
        ::close(read);
        if (file >= 0) ::close(file);
      });
    }
    const bool up = spawned == 0 && awaitApi(api);
    const auto end = Clock::now();
    if (spawned == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (reader.joinable()) reader.join();
    if (!up) return fail("korva-substitute-participant did not come up");
    return std::chrono::duration<double>(end - begin).count();
  }
}

void startByHand(benchmark::State& state, Output output) {
  for (auto _ : state) {
    auto seconds = byHandRun(output);
    if (!seconds) {
      state.SkipWithError(seconds.error().text().c_str());
      return;
    }
    state.SetIterationTime(*seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kOutputBytes));
}

void BM_OutputToDevNull(benchmark::State& state) { startByHand(state, Output::devNull); }
BENCHMARK(BM_OutputToDevNull)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// What the pipe alone costs: a reader that drops every byte, without scanning, counting or writing.
void BM_OutputThroughABareReader(benchmark::State& state) { startByHand(state, Output::pipeDropped); }
BENCHMARK(BM_OutputThroughABareReader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The copier's honest yardstick, side by side: each iteration starts the substitute once with the
// companion's copier, once with a bare reader writing node.log up to the same cap, and once with a
// bare reader writing the whole output to it, in turn, so the machine's load falls on all three alike.
// Counters: each one's MB/s (median) and the copier against the capped bare reader (median of the
// iterations' ratios; the goal is at least 0.9).
void BM_OutputCopierBesideBareDiskReader(benchmark::State& state) {
  std::vector<double> copier, capped, whole, ratio;
  for (auto _ : state) {
    auto copied = copierRun();
    auto bareCapped = byHandRun(Output::pipeToFileCapped);
    auto bareWhole = byHandRun(Output::pipeToFileWhole);
    if (!copied || !bareCapped || !bareWhole) {
      state.SkipWithError("korva-substitute-participant did not come up");
      return;
    }
    state.SetIterationTime(*copied);
    const double megabytes = static_cast<double>(kOutputBytes) / 1e6;
    copier.push_back(megabytes / *copied);
    capped.push_back(megabytes / *bareCapped);
    whole.push_back(megabytes / *bareWhole);
    ratio.push_back(*bareCapped / *copied);
  }
  state.counters["copier_MBps"] = median(copier);
  state.counters["bare_capped_MBps"] = median(capped);
  state.counters["bare_whole_MBps"] = median(whole);
  state.counters["copier_over_bare_capped"] = median(ratio);
}
BENCHMARK(BM_OutputCopierBesideBareDiskReader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReadinessWithProbeAndMonetaryFork(benchmark::State& state) {
  Companion companion;
  const std::string code = "602a60005260206000f3";
  companion.pairing.Manifest.Probe = consensus::Probe{
      .Address = "0x000000000000000000000000000000006b6f7276",
      .CodeHash = "0x" + encoding::hexEncode(crypto::keccak256(*encoding::hexDecode(code))),
      .StorageSlot = "0x0000000000000000000000000000000000000000000000000000000000000001",
      .StorageValue = "0x000000000000000000000000000000000000000000000000006b6f7276617065"};
  companion.control(R"({"monetary":"after"})");
  participanttest::GreetingBridge bridge(companion.pairing.Manifest.BootstrapPeerID);
  auto child = participant::startChild(Context::background(), companion.directory.path(), kSubstitute, companion.pairing,
                                       {.settings = participanttest::kSettings,
                                        .environment = platform::environmentEntries(),
                                        .startBridge = bridge.starter()});
  if (!child) {
    state.SkipWithError(child.error().text().c_str());
    return;
  }
  bool ready = false;
  for (auto end = Clock::now() + 60s; !ready && Clock::now() < end;) {
    ready = static_cast<bool>((*child)->readiness(Context::background(), companion.pairing.Manifest).verdict);
    if (!ready) std::this_thread::sleep_for(20ms);
  }
  if (!ready) {
    state.SkipWithError("korva-substitute-participant never became ready");
    return;
  }
  std::vector<double> micros;
  for (auto _ : state) {
    const auto begin = Clock::now();
    const participant::Readiness verified = (*child)->readiness(Context::background(), companion.pairing.Manifest);
    const auto end = Clock::now();
    if (!verified.verdict) {
      state.SkipWithError(verified.verdict.error().text().c_str());
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
  }
  (*child)->stop();
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  auto at = [&](double fraction) { return micros[static_cast<std::size_t>(fraction * static_cast<double>(micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}
BENCHMARK(BM_ReadinessWithProbeAndMonetaryFork)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
