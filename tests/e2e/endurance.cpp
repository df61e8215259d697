// Endurance of `run`: a console and a desktop companion, each with its own directory and the substitute,
// polling the reference wallet service every 100 ms (the endurance build), signing a reward challenge
// on every ready poll, started and stopped every few seconds, with bytes echoed through each bridge
// and the wallet's relay all the while. The resident memory, open descriptors and threads of both
// companion processes are printed at every sample; the run fails when a companion ends by itself or
// when a figure of the second half of the run exceeds its peak over the first half by more than its
// bound: resident memory 4 MiB, descriptors 4, threads 2.
//
//   korva_endurance [--seconds N] [--sample-seconds S]
//
// N defaults to 60; S to 60 for runs of ten minutes or more, else about a twelfth of the run (at
// least 2). scripts/endurance builds and runs it; CTest runs the 60 s form (label "soak").
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/admin.hpp"
#include "support/child_process.hpp"
#include "support/session.hpp"
#include "support/read_text.hpp"
#include "support/wallet_service.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korva::e2e::admin;
using korva::testsupport::Session;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long kRssBoundKiB = 4 * 1024;
constexpr long kDescriptorBound = 4;
constexpr long kThreadBound = 2;

using korva::testsupport::readText;

struct Sample {
  long rssKiB = 0;
  long descriptors = 0;
  long threads = 0;
};

Sample sample(pid_t pid) {
  Sample out;
  const fs::path proc = "/proc/" + std::to_string(pid);
  std::istringstream status(readText(proc / "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) out.rssKiB = std::stol(line.substr(6));
    if (line.starts_with("Threads:")) out.threads = std::stol(line.substr(8));
  }
  std::error_code ec;
  for (auto it = fs::directory_iterator(proc / "fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    ++out.descriptors;
  }
  return out;
}

// The port of the bridge the companion of `directory` told its substitute to dial, from the substitute's
// command line; 0 while no participant runs.
int bridgePort(const fs::path& directory) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string cmdline = readText(entry.path() / "cmdline");
    if (cmdline.find("-bootstrap_nodes") == std::string::npos) continue;
    if (cmdline.find((directory / "participant.yml").string()) == std::string::npos) continue;
    auto at = cmdline.find("/ip4/127.0.0.1/tcp/");
    if (at != std::string::npos) return std::atoi(cmdline.c_str() + at + 19);
  }
  return 0;
}

bool readExactly(int fd, std::string& into, std::size_t size) {
  char buffer[16384];
  while (into.size() < size) {
    ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, size - into.size()));
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// One connection through the bridge, the relay and the wallet's bootstrap peer: the greeting, then
// `bytes` echoed back. The bytes that made the round trip.
std::size_t echoThroughTheRelay(int port, std::size_t bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  timeval limit{.tv_sec = 5, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::size_t echoed = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::string payload = "KORVA-PEER-HELLO 12D3KooWEnduranceDriver\n";
    const std::size_t greeting = payload.size();
    for (std::size_t i = 0; i < bytes; ++i) payload.push_back(static_cast<char>('a' + i % 26));
    if (::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(payload.size())) {
      std::string answer;
      // The bootstrap peer's greeting line, then the echo.
      while (answer.find('\n') == std::string::npos && readExactly(fd, answer, answer.size() + 1)) {
      }
      answer.erase(0, answer.find('\n') + 1);
      if (readExactly(fd, answer, bytes) && answer == payload.substr(greeting)) echoed = bytes;
    }
  }
  ::close(fd);
  return echoed;
}

struct Companion {
  std::string name;
  bool desktop = false;
  fs::path directory;
  std::string nodeId;
  std::unique_ptr<Session> run;
  bool running = false;
  std::vector<Sample> samples;
  std::size_t echoed = 0;
};

void report(const char* what, const Companion& companion, const Sample& s, long seconds) {
  std::printf("%6lds %-8s %-5s rss %7.1f MiB  fds %3ld  threads %3ld\n", seconds, companion.name.c_str(), what,
              static_cast<double>(s.rssKiB) / 1024.0, s.descriptors, s.threads);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  long seconds = 60;
  long sampleSeconds = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--sample-seconds") == 0) sampleSeconds = std::atol(argv[i + 1]);
  }
  if (seconds < 10) {
    std::fprintf(stderr, "usage: korva_endurance [--seconds N (10 or more)] [--sample-seconds S]\n");
    return 2;
  }
  if (sampleSeconds <= 0) sampleSeconds = seconds >= 600 ? 60 : std::max(2L, seconds / 12);
  // Start and stop every few polls' worth of seconds, so a run sees many of each.
  const auto toggleEvery = std::chrono::seconds(std::clamp(seconds / 8, 3L, 20L));

  const fs::path work = fs::temp_directory_path() / ("korva-endurance-" + std::to_string(::getpid()));
  fs::create_directories(work);
  fs::permissions(work, fs::perms::owner_all);
  const fs::path state = work / "wallet";
  // A wallet service of its own on a free port, so a long run holds up nothing else on the machine.
  auto wallet = korva::testsupport::WalletService::start({.program = KORVA_WALLET_DEV,
                                                          .genesis = KORVAVESK_GENESIS_HASH,
                                                          .state = state,
                                                          .log = work / "wallet.log",
                                                          .extraArguments = {"--reward-challenges", "on"}});
  if (!wallet) {
    std::fprintf(stderr, "%s: %s\n", wallet.error().text().c_str(), readText(work / "wallet.log").c_str());
    return 1;
  }
  const std::uint16_t adminPort = wallet->adminPort();
  const std::map<std::string, std::string> environment = wallet->companionEnvironment();

  std::vector<Companion> companions(2);
  companions[0].name = "console";
  companions[1].name = "desktop";
  companions[1].desktop = true;
  for (auto& companion : companions) {
    companion.directory = work / companion.name;
    const fs::path invitation = work / (companion.name + "-invitation.json");
    auto minted = wallet->invite(invitation);
    Session pair({.executable = KORVAVESK_ENDURANCE_BIN,
                  .arguments = {"pair", "--invite", invitation.string(), "--data-dir", companion.directory.string()},
                  .extraEnvironment = environment,
                  .workingDirectory = work});
    if (!minted || pair.wait(60s) != 0) {
      std::fprintf(stderr, "pairing %s failed: %s\n", companion.name.c_str(), pair.errors().c_str());
      return 1;
    }
    companion.nodeId = std::string(boost::json::parse(readText(companion.directory / "pairing.json"))
                                       .at("nodeId")
                                       .as_string());
    std::ofstream(companion.directory / "substitute-control.json") << R"({"blockTimeMs":0})";
    std::vector<std::string> arguments{"run", "--data-dir", companion.directory.string(), "--node-binary",
                                       SUBSTITUTE_PARTICIPANT_BIN};
    if (companion.desktop) arguments.push_back("--desktop");
    companion.run = std::make_unique<Session>(korva::testsupport::SessionSpec{
        .executable = KORVAVESK_ENDURANCE_BIN, .arguments = arguments, .extraEnvironment = environment,
        .workingDirectory = work});
    if (!companion.run->waitLines(1)) {
      std::fprintf(stderr, "%s did not start: %s\n", companion.name.c_str(), companion.run->errors().c_str());
      return 1;
    }
  }

  auto toggle = [&](Companion& companion) {
    companion.running = !companion.running;
    if (companion.desktop) {
      companion.run->send(companion.running ? "{\"command\":\"start\"}\n" : "{\"command\":\"stop\"}\n");
    } else {
      admin(adminPort, "PUT", "/admin/nodes/" + companion.nodeId + "/desired-state",
            companion.running ? R"({"desiredState":"running"})" : R"({"desiredState":"stopped"})");
    }
  };

  std::printf("endurance: %lds, a sample every %lds, start or stop every %llds, polls every 100 ms\n", seconds,
              sampleSeconds, static_cast<long long>(toggleEvery.count()));
  const auto begin = Clock::now();
  const auto end = begin + std::chrono::seconds(seconds);
  auto nextSample = begin;
  auto nextToggle = begin;
  auto nextTraffic = begin;
  bool failed = false;
  while (Clock::now() < end && !failed) {
    const auto now = Clock::now();
    if (now >= nextToggle) {
      for (auto& companion : companions) toggle(companion);
      nextToggle += toggleEvery;
    }
    const bool traffic = now >= nextTraffic;
    if (traffic) nextTraffic += 1s;
    for (auto& companion : companions) {
      if (int port = traffic ? bridgePort(companion.directory) : 0; port != 0) {
        companion.echoed += echoThroughTheRelay(port, 65536);
      }
      if (companion.run->wait(0ms)) {
        std::fprintf(stderr, "%s ended by itself: %s\n", companion.name.c_str(), companion.run->errors().c_str());
        failed = true;
      }
    }
    if (now >= nextSample && !failed) {
      const long at = std::chrono::duration_cast<std::chrono::seconds>(now - begin).count();
      for (auto& companion : companions) {
        companion.samples.push_back(sample(companion.run->pid()));
        report("", companion, companion.samples.back(), at);
      }
      nextSample += std::chrono::seconds(sampleSeconds);
    }
    std::this_thread::sleep_for(200ms);
  }

  const long polls = static_cast<long>(
      boost::json::parse(admin(adminPort, "GET", "/admin/state").body).at("reportCount").to_number<double>());
  const long heartbeats = static_cast<long>(
      boost::json::parse(admin(adminPort, "GET", "/admin/state").body).at("heartbeatCount").to_number<double>());
  for (auto& companion : companions) {
    companion.run->signal(SIGINT);
    if (companion.run->wait(30s) != 0) {
      std::fprintf(stderr, "%s did not end cleanly: %s\n", companion.name.c_str(), companion.run->errors().c_str());
      failed = true;
    }
  }
  std::printf("reports received %ld, accepted reward heartbeats %ld\n", polls, heartbeats);

  // Growth: the peak of each figure over the second half against its peak over the first half.
  for (const auto& companion : companions) {
    std::printf("%s: %zu bytes echoed through the relay\n", companion.name.c_str(), companion.echoed);
    const auto& all = companion.samples;
    if (all.size() < 4) {
      std::fprintf(stderr, "%s: too few samples to judge growth\n", companion.name.c_str());
      failed = true;
      continue;
    }
    const std::size_t half = all.size() / 2;
    auto peak = [&](std::size_t from, std::size_t to, long Sample::*figure) {
      long best = 0;
      for (std::size_t i = from; i < to; ++i) best = std::max(best, all[i].*figure);
      return best;
    };
    struct Figure {
      const char* name;
      long Sample::*figure;
      long bound;
    };
    for (const Figure& f : {Figure{"resident KiB", &Sample::rssKiB, kRssBoundKiB},
                            Figure{"descriptors", &Sample::descriptors, kDescriptorBound},
                            Figure{"threads", &Sample::threads, kThreadBound}}) {
      const long first = peak(0, half, f.figure);
      const long second = peak(half, all.size(), f.figure);
      const bool grew = second - first > f.bound;
      std::printf("%s %-12s first half peak %8ld, second half peak %8ld (bound +%ld) %s\n", companion.name.c_str(),
                  f.name, first, second, f.bound, grew ? "GREW" : "flat");
      failed = failed || grew;
    }
    if (companion.echoed == 0) {
      std::fprintf(stderr, "%s: no bytes crossed the relay\n", companion.name.c_str());
      failed = true;
    }
  }
  wallet->stop();
  std::error_code ignored;
  if (!failed) fs::remove_all(work, ignored);
  std::printf("endurance %s\n", failed ? "FAILED" : "passed");
  return failed ? 1 : 0;
}
