// Idle cost of `run`: resident and proportional memory (RSS, PSS from /proc/PID/smaps_rollup), CPU time and
// wake-ups per second of the companion process, per thread, with the product's 10 s poll interval,
// against the reference wallet service and the substitute. Run by hand:
//
//   korva_run_idle_bench [seconds per window, default 30] [--breakdown] [--system-roots]
//                        [--companion PATH --origin URL]
//
// --breakdown shows where each scenario's resident memory lies (from /proc/PID/smaps). --companion runs
// another build of korvavesk-local (the release build's, say) with `--origin` the wallet origin built
// into it (https://127.0.0.1:<KORVAVESK_LOCAL_PORT of its tree>). A wake-up is a context switch of a
// thread (voluntary or not); threads are listed every 200 ms, so one that lives briefly is counted too.
// The companion trusts the test CA through SSL_CERT_FILE; --system-roots adds the system's bundle to
// that file, so that the trust store it parses and keeps is as large as with the system's roots.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <map>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "e2e/admin.hpp"
#include "support/child_process.hpp"
#include "support/environment.hpp"
#include "support/read_text.hpp"
#include "support/session.hpp"
#include "support/temporary_directory.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korva::testsupport::Session;

namespace {

using korva::testsupport::readText;

long fieldKiB(const std::string& text, std::string_view key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(key)) return std::stol(line.substr(key.size()));
  }
  return -1;
}

// Context switches and CPU time (nanoseconds, from schedstat: /proc/PID/stat counts in clock ticks,
// coarser than a poll's cost) of each thread of `pid` by thread id, with the thread's name.
struct ThreadSwitches {
  std::string name;
  long switches = 0;
  long long cpuNanoseconds = 0;
};

void sampleThreads(pid_t pid, std::map<long, ThreadSwitches>& threads) {
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string status = readText(task.path() / "status");
    long voluntary = fieldKiB(status, "voluntary_ctxt_switches:");
    long involuntary = fieldKiB(status, "nonvoluntary_ctxt_switches:");
    if (voluntary < 0 || involuntary < 0) continue;  // ended meanwhile
    std::string name = readText(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    long long cpu = 0;
    std::istringstream(readText(task.path() / "schedstat")) >> cpu;
    threads[std::stol(task.path().filename().string())] = {name, voluntary + involuntary, cpu};
  }
}

// Resident KiB per kind of mapping: the program, each shared library, the heap, thread stacks and other
// anonymous memory (glibc's per-thread malloc arenas among it), largest first.
void printBreakdown(pid_t pid) {
  std::map<std::string, long> resident;
  std::map<std::string, int> mappings;
  std::istringstream smaps(readText("/proc/" + std::to_string(pid) + "/smaps"));
  std::string name;
  for (std::string line; std::getline(smaps, line);) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      // "start-end perms offset dev inode [path]"
      std::istringstream fields(line);
      std::string range, perms, offset, device, inode, path;
      fields >> range >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      name = path.empty() ? "[anonymous]" : fs::path(path).filename().string();
      if (path.starts_with("[stack")) name = "[main stack]";
      ++mappings[name];
    } else if (line.starts_with("Rss:")) {
      resident[name] += std::stol(line.substr(4));
    }
  }
  std::vector<std::pair<long, std::string>> sorted;
  for (const auto& [what, kib] : resident) sorted.emplace_back(kib, what);
  std::sort(sorted.rbegin(), sorted.rend());
  for (const auto& [kib, what] : sorted) {
    if (kib < 64) break;
    std::printf("    %-40s %8ld KiB in %d mappings\n", what.c_str(), kib, mappings[what]);
  }
  std::printf("    threads: %ld\n",
              static_cast<long>(std::distance(fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"),
                                              fs::directory_iterator{})));
}

// The port of the bridge the substitute was told to dial, from its command line.
int bridgePort(const fs::path& companion) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string cmdline = readText(entry.path() / "cmdline");
    if (cmdline.find("-bootstrap_nodes") == std::string::npos) continue;
    if (cmdline.find(companion.string()) == std::string::npos) continue;
    auto at = cmdline.find("/ip4/127.0.0.1/tcp/");
    if (at != std::string::npos) return std::stoi(cmdline.substr(at + 19));
  }
  return 0;
}

int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  auto window = std::chrono::seconds(30);
  bool breakdown = false;
  bool systemRoots = false;
  std::string program = KORVAVESK_LOCAL_BIN;
  std::string origin = KORVAVESK_LOCAL_ORIGIN;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--breakdown") breakdown = true;
    else if (argument == "--system-roots") systemRoots = true;
    else if (argument == "--companion" && i + 1 < argc) program = fs::canonical(argv[++i]).string();
    else if (argument == "--origin" && i + 1 < argc) origin = argv[++i];
    else if (std::atoi(argv[i]) > 0) window = std::chrono::seconds(std::atoi(argv[i]));
    else {
      std::fprintf(stderr,
                   "usage: korva_run_idle_bench [seconds] [--breakdown] [--system-roots] "
                   "[--companion PATH --origin URL]\n");
      return 2;
    }
  }
  std::printf("companion: %s (origin %s), %lld s per window%s\n", program.c_str(), origin.c_str(),
              static_cast<long long>(window.count()), systemRoots ? ", the system's roots trusted too" : "");
  korva::testsupport::TemporaryDirectory work;
  const fs::path state = work.path() / "wallet";
  auto wallet = korva::testsupport::ChildProcess::start(
      KORVA_WALLET_DEV,
      {"serve", "--genesis", KORVAVESK_GENESIS_HASH, "--state-dir", state.string(), "--origin", origin},
      work.path() / "wallet.log");
  if (!wallet) return 1;
  for (int i = 0; i < 300 && !fs::exists(state / "ready.json"); ++i) std::this_thread::sleep_for(20ms);
  const auto adminPort =
      static_cast<std::uint16_t>(boost::json::parse(readText(state / "ready.json")).at("adminPort").to_number<int>());
  fs::path trustFile = state / "ca.pem";
  if (systemRoots) {
    trustFile = work.path() / "roots.pem";
    std::ofstream(trustFile) << readText(state / "ca.pem") << readText("/etc/ssl/certs/ca-certificates.crt");
  }
  const std::map<std::string, std::string> environment{{"SSL_CERT_FILE", trustFile.string()}};
  korva::testsupport::ScopedEnvironment trust;  // for pair, which runs with this program's environment
  trust.set("SSL_CERT_FILE", trustFile.string());
  korva::testsupport::runProgram(KORVA_WALLET_DEV,
                                 {"invite", "--state-dir", state.string(), "--out", (work.path() / "i.json").string()},
                                 30s);
  const fs::path companion = work.path() / "companion";
  korva::testsupport::runProgram(
      program, {"pair", "--invite", (work.path() / "i.json").string(), "--data-dir", companion.string()},
      30s);
  std::ofstream(companion / "substitute-control.json") << R"({"blockTimeMs":0})";

  struct Scenario {
    std::string name;
    bool desktop;
    bool running;
    int extraConnections;
  };
  const std::vector<Scenario> scenarios = {
      {"console, participant stopped", false, false, 0},
      {"desktop, participant stopped", true, false, 0},
      {"console, participant running, 4 bridged connections", false, true, 3},
      {"desktop, participant running, 4 bridged connections", true, true, 3},
  };
  std::printf(
      "\n| idle run | RSS MiB | PSS MiB | wake-ups/s | CPU ms per 10 s | per thread (name tid: wake-ups/s) |\n"
      "|---|---:|---:|---:|---:|---|\n");
  for (const auto& scenario : scenarios) {
    korva::e2e::admin(adminPort, "PUT", "/admin/nodes/latest/desired-state",
                      scenario.running && !scenario.desktop ? R"({"desiredState":"running"})"
                                                            : R"({"desiredState":"stopped"})");
    std::vector<std::string> arguments{"run", "--data-dir", companion.string(), "--node-binary", SUBSTITUTE_PARTICIPANT_BIN};
    if (scenario.desktop) arguments.push_back("--desktop");
    Session run({.executable = program, .arguments = arguments, .extraEnvironment = environment,
                 .workingDirectory = work.path()});
    run.waitLines(1);
    if (scenario.desktop && scenario.running) run.send("{\"command\":\"start\"}\n");
    std::vector<int> connections;
    if (scenario.running) {
      // Ready means the substitute holds its bootstrap connection through the bridge; then three more.
      for (int i = 0; i < 600 && bridgePort(companion) == 0; ++i) std::this_thread::sleep_for(50ms);
      std::this_thread::sleep_for(12s);
      int port = bridgePort(companion);
      for (int i = 0; i < scenario.extraConnections; ++i) connections.push_back(connectTo(port));
    }
    std::this_thread::sleep_for(3s);
    const pid_t pid = run.wait(0ms) ? 0 : static_cast<pid_t>(run.pid());
    if (pid <= 0) {
      std::fprintf(stderr, "%s: the companion is not running: %s\n", scenario.name.c_str(), run.errors().c_str());
      return 1;
    }
    std::map<long, ThreadSwitches> before, after;
    sampleThreads(pid, before);
    for (auto end = std::chrono::steady_clock::now() + window; std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(200ms);
      sampleThreads(pid, after);
    }
    const std::string rollup = readText("/proc/" + std::to_string(pid) + "/smaps_rollup");
    const double seconds = static_cast<double>(window.count());
    long total = 0;
    double cpu = 0;  // milliseconds; a thread that ended within the window counts up to its last sample
    std::string perThread;
    for (const auto& [tid, thread] : after) {
      auto was = before.find(tid);
      const long switches = thread.switches - (was == before.end() ? 0 : was->second.switches);
      total += switches;
      cpu += static_cast<double>(thread.cpuNanoseconds - (was == before.end() ? 0 : was->second.cpuNanoseconds)) / 1e6;
      char text[128];
      std::snprintf(text, sizeof text, "%s%s %ld: %.2f", perThread.empty() ? "" : ", ", thread.name.c_str(), tid,
                    static_cast<double>(switches) / seconds);
      perThread += text;
    }
    std::printf("| %s | %.1f | %.1f | %.2f | %.1f | %s |\n", scenario.name.c_str(), fieldKiB(rollup, "Rss:") / 1024.0,
                fieldKiB(rollup, "Pss:") / 1024.0, static_cast<double>(total) / seconds, cpu * 10.0 / seconds,
                perThread.c_str());
    if (breakdown) printBreakdown(pid);
    std::fflush(stdout);
    for (int fd : connections) ::close(fd);
    run.signal(SIGINT);
    run.wait(30s);
  }
  wallet->stop();
  return 0;
}
