// korva-substitute-participant: a substitute participant for the demo, the end-to-end tests and the benchmarks. It takes
// a participant's command line, configuration, key file and local API, and nothing of a real chain.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "participant/peer_api.hpp"
#include "participant/peer_bootstrap.hpp"
#include "participant/peer_chain.hpp"
#include "participant/peer_config.hpp"
#include "participant/peer_control.hpp"
#include "participant/peer_key.hpp"
#include "participant/peer_server.hpp"
#include "participant/peer_start.hpp"
#include "platform/entry.hpp"
#include "platform/platform.hpp"
#include "platform/process_environment.hpp"
#include "platform/standard_streams.hpp"

namespace {

using namespace korva;
using namespace korva::peer;

constexpr auto kTick = std::chrono::milliseconds(50);

int failure(std::string_view text) {
  std::cerr << "korva-substitute-participant: " << text << std::endl;
  return 1;
}

// The value of `name` in `entries` ("NAME=value", UTF-8); empty when it is not there.
std::string environment(const std::vector<std::string>& entries, std::string_view name) {
  for (const std::string& entry : entries) {
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return {};
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Moves the chain on and ends the process when the control file says so.
void scheduleTick(boost::asio::steady_timer& timer, Peer& peer, const std::filesystem::path& home,
                  std::chrono::steady_clock::time_point start) {
  timer.expires_after(kTick);
  timer.async_wait([&timer, &peer, home, start](const boost::system::error_code& ec) {
    if (ec) return;
    Control control = readControl(home);
    auto now = std::chrono::steady_clock::now();
    tick(peer, control, now);
    if (control.exitCode && now - start >= std::chrono::milliseconds(control.exitAfterMs)) {
      std::fflush(stdout);
      std::_Exit(*control.exitCode);
    }
    scheduleTick(timer, peer, home, start);
  });
}

}  // namespace

int korva::programMain(std::vector<std::string> arguments) {
  const auto start = std::chrono::steady_clock::now();
  platform::binaryStandardStreams();
  const std::vector<std::string> entries = platform::environmentEntries();
  auto commandLine = parseCommandLine(arguments);
  if (!commandLine) {
    std::cerr << kUsage;
    return 2;
  }
  std::string homeText = environment(entries, "HOME");
  if (homeText.empty()) homeText = environment(entries, "USERPROFILE");
  if (homeText.empty()) return failure("HOME is not set");
  const std::filesystem::path home = platform::utf8Path(homeText);

  auto configText = readFile(commandLine->configFile);
  if (!configText) return failure("cannot read the configuration file");
  auto config = parseConfig(*configText);
  if (!config) return failure(config.error().text());
  auto key = loadOrCreatePeerKey(home, commandLine->identityName);
  if (!key) return failure(key.error().text());

  // A reader that went away must not end the participant; its writes just fail.
  platform::ignoreBrokenPipe();
  Control initial = readControl(home);
  runStartActions(initial, home);

  // The first block comes one block time after start; a block time of 0 puts the head at its limit.
  Peer peer{.config = *config,
            .peerId = key->peerId,
            .nextBlock = start + std::chrono::milliseconds(std::max<std::int64_t>(initial.blockTimeMs, 0))};
  tick(peer, initial, start);
  const Credentials credentials{environment(entries, "KORVA_REST_API_USERNAME"),
                                environment(entries, "KORVA_REST_API_PASSWORD")};

  boost::asio::io_context io(1);
  const auto handler = [&peer, &credentials, &home](const ApiRequest& request) {
    Control control = readControl(home);
    tick(peer, control, std::chrono::steady_clock::now());
    ApiAnswer out = answer(peer, credentials, control, request);
    if (control.delayMs > 0) {
      // Said as the wait begins, so that a test knows its caller is waiting on an answer right now.
      std::cout << "korva-substitute-participant: answer to " << request.target << " held back " << control.delayMs << " ms" << std::endl;
    }
    return Served{std::move(out), std::chrono::milliseconds(std::max<std::int64_t>(control.delayMs, 0))};
  };
  // A test that lets another program take the API port first holds the bind back until that program
  // listens, and the substitute then binds the port once it is free again.
  const bool holdApi = initial.holdApi;
  if (holdApi) std::cout << "korva-substitute-participant: API port held back" << std::endl;
  while (readControl(home).holdApi) std::this_thread::sleep_for(kTick);
  auto served = serveApi(io, config->apiPort, handler);
  while (!served && holdApi) {
    std::this_thread::sleep_for(kTick);
    served = serveApi(io, config->apiPort, handler);
  }
  if (!served) return failure(served.error().text());
  if (commandLine->bootstrapNode) {
    keepBootstrapConnection(io, *commandLine->bootstrapNode, key->peerId, [&peer](bool up) { peer.greeted = up; },
                            [&home] { return std::chrono::milliseconds(readControl(home).greetingLimitMs); });
  }
  boost::asio::steady_timer ticker(io);
  scheduleTick(ticker, peer, home, start);

  std::cout << "korva-substitute-participant " << kVersionString << " peer " << key->peerId << " api 127.0.0.1:" << config->apiPort
            << " chain " << config->chainId << std::endl;
  io.run();
  return 0;
}
