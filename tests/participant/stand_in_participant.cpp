// A participant for the process tests. It takes the participant's command line like the real one,
// and does what STAND_IN_MODE in its environment says: report how it was started, print, print the
// history-limit marker in pieces, ignore termination, start children, exit; or, as "companion",
// play the companion that starts such a participant through startChild.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "launched_program.hpp"
#include "participant/child.hpp"
#include "participant/loopback_bridge.hpp"
#include "participant/manifests.hpp"
#include "platform/process_environment.hpp"

namespace {

using korva::launched::say;
using korva::launched::sleepForever;
using korva::launched::startChild;

// `count` bytes of the pattern the tests expect: 'a' + offset % 23.
void print(std::size_t count) {
  std::string block(65536, '\0');
  for (std::size_t at = 0; at < count; at += block.size()) {
    const std::size_t size = std::min(block.size(), count - at);
    for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<char>('a' + (at + i) % 23);
    say(std::string_view(block).substr(0, size));
  }
}

std::string home() {
  const char* value = std::getenv("HOME");
  return value == nullptr ? "" : value;
}

// One child that ignores SIGTERM and one that leaves the group and session; their ids and ours go to
// $HOME/ids (by rename, so that it is read whole).
[[noreturn]] void family() {
  const pid_t stubborn = startChild([] { ::signal(SIGTERM, SIG_IGN); });
  const pid_t escaped = startChild([] { ::setsid(); });
  const std::string file = home() + "/ids";
  {
    std::ofstream out(file + ".part");
    out << ::getpid() << " " << stubborn << " " << escaped << "\n";
  }
  std::rename((file + ".part").c_str(), file.c_str());
  sleepForever();
}

// Starts `standIn` (this program) as the participant of `directory` in family mode and waits to be killed.
[[noreturn]] void companion(const std::string& standIn, const std::string& directory) {
  using namespace korva;
  participanttest::LoopbackBridge bridge;
  std::vector<std::string> environment = platform::environmentEntries();
  std::erase_if(environment, [](const std::string& entry) { return entry.starts_with("STAND_IN_MODE="); });
  environment.push_back("STAND_IN_MODE=family");
  const pairing::Pairing pairing{.NodeID = "node", .Token = std::string(32, 't'), .Manifest = participanttest::validManifest()};
  auto child = participant::startChild(Context::background(), directory, standIn, pairing,
                                       {.settings = participanttest::kSettings,
                                        .environment = std::move(environment),
                                        .startBridge = bridge.starter()});
  if (!child) {
    say(child.error().text() + "\n");
    std::exit(4);
  }
  sleepForever();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const char* modeValue = std::getenv("STAND_IN_MODE");
  const std::string mode = modeValue == nullptr ? "" : modeValue;
  if (mode == "report") {
    for (const std::string& argument : arguments) say("argument " + argument + "\n");
    char buffer[4096];
    say(std::string("directory ") + ::getcwd(buffer, sizeof buffer) + "\n");
    for (char** entry = ::environ; *entry != nullptr; ++entry) say(std::string("environment ") + *entry + "\n");
  } else if (mode.starts_with("print ")) {
    print(std::stoull(mode.substr(6)));
  } else if (mode.starts_with("marker ")) {
    // Output past the cap, then the marker in two writes with a pause between them, so that the
    // reads on the other side are likely to split it.
    print(std::stoull(mode.substr(7)));
    say("PARTICIPANT_HISTO");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    say("RY_LIMIT\n");
    sleepForever();
  } else if (mode == "ignore-term") {
    ::signal(SIGTERM, SIG_IGN);
    say("ready\n");
    sleepForever();
  } else if (mode == "sleep") {
    sleepForever();
  } else if (mode.starts_with("exit ")) {
    return std::stoi(mode.substr(5));
  } else if (mode == "family") {
    family();
  } else if (mode == "companion") {
    companion(arguments.at(0), arguments.at(1));
  } else {
    return 2;
  }
  return 0;
}
