// Idle cost of `run`: resident memory and wake-ups per second of the companion process (all its
// threads), with the product's 10 s poll interval, against the reference wallet service and the substitute.
// Run by hand: build/bin/korva_run_idle_bench [seconds per window, default 30] [--breakdown]; with
// --breakdown, each scenario also shows where its resident memory lies (from /proc/PID/smaps).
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
#include "e2e/session.hpp"
#include "support/child_process.hpp"
#include "support/environment.hpp"
#include "support/read_text.hpp"
#include "support/temporary_directory.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korva::e2e::Session;

namespace {

using korva::testsupport::readText;

// Resident set in KiB and context switches of every thread of `pid`.
struct Sample {
  long rssKiB = 0;
  long switches = 0;
};

Sample sample(pid_t pid) {
  Sample out;
  std::istringstream status(readText("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) out.rssKiB = std::stol(line.substr(6));
  }
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::istringstream lines(readText(task.path() / "status"));
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) out.switches += std::stol(line.substr(24));
      if (line.starts_with("nonvoluntary_ctxt_switches:")) out.switches += std::stol(line.substr(27));
    }
  }
  return out;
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
  const auto window = std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 30);
  const bool breakdown = argc > 2 && std::string_view(argv[2]) == "--breakdown";
  korva::testsupport::TemporaryDirectory work;
  const fs::path state = work.path() / "wallet";
  auto wallet = korva::testsupport::ChildProcess::start(
      KORVA_WALLET_DEV,
      {"serve", "--genesis", KORVAVESK_GENESIS_HASH, "--state-dir", state.string(), "--origin", KORVAVESK_LOCAL_ORIGIN},
      work.path() / "wallet.log");
  if (!wallet) return 1;
  for (int i = 0; i < 300 && !fs::exists(state / "ready.json"); ++i) std::this_thread::sleep_for(20ms);
  const auto adminPort =
      static_cast<std::uint16_t>(boost::json::parse(readText(state / "ready.json")).at("adminPort").to_number<int>());
  const std::map<std::string, std::string> environment{{"SSL_CERT_FILE", (state / "ca.pem").string()}};
  korva::testsupport::ScopedEnvironment trust;  // for pair, which runs with this program's environment
  trust.set("SSL_CERT_FILE", (state / "ca.pem").string());
  korva::testsupport::runProgram(KORVA_WALLET_DEV,
                                 {"invite", "--state-dir", state.string(), "--out", (work.path() / "i.json").string()},
                                 30s);
  const fs::path companion = work.path() / "companion";
  korva::testsupport::runProgram(
      KORVAVESK_LOCAL_BIN, {"pair", "--invite", (work.path() / "i.json").string(), "--data-dir", companion.string()},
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
  std::printf("%-55s %12s %16s\n", "idle run", "RSS (MiB)", "wake-ups per s");
  for (const auto& scenario : scenarios) {
    korva::e2e::admin(adminPort, "PUT", "/admin/nodes/latest/desired-state",
                      scenario.running && !scenario.desktop ? R"({"desiredState":"running"})"
                                                            : R"({"desiredState":"stopped"})");
    std::vector<std::string> arguments{"run", "--data-dir", companion.string(), "--node-binary", SUBSTITUTE_PARTICIPANT_BIN};
    if (scenario.desktop) arguments.push_back("--desktop");
    Session run(KORVAVESK_LOCAL_BIN, arguments, environment, work.path().string());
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
    pid_t pid = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::string cmdline = readText(entry.path() / "cmdline");
      if (!cmdline.starts_with(KORVAVESK_LOCAL_BIN) || cmdline.find(companion.string()) == std::string::npos) continue;
      // The companion itself, not the keeper it forks for the participant (same command line).
      std::string stat = readText(entry.path() / "stat");
      std::istringstream fields(stat.substr(stat.rfind(')') + 2));
      char processState = 0;
      pid_t parent = 0;
      fields >> processState >> parent;
      if (parent == ::getpid()) pid = std::stoi(entry.path().filename().string());
    }
    if (pid == 0) {
      std::fprintf(stderr, "%s: the companion is not running: %s\n", scenario.name.c_str(), run.errors().c_str());
      return 1;
    }
    Sample before = sample(pid);
    std::this_thread::sleep_for(window);
    Sample after = sample(pid);
    std::printf("%-55s %12.1f %16.2f\n", scenario.name.c_str(), after.rssKiB / 1024.0,
                static_cast<double>(after.switches - before.switches) / static_cast<double>(window.count()));
    if (breakdown) printBreakdown(pid);
    std::fflush(stdout);
    for (int fd : connections) ::close(fd);
    run.signal(SIGINT);
    run.wait(30s);
  }
  wallet->stop();
  return 0;
}
