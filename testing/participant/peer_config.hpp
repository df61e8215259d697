#pragma once
// What the substitute takes from its command line and its configuration file participant.yml (a JSON
// document): only the members it needs; every other member is accepted and ignored.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "consensus/monetary_fork.hpp"
#include "core/error.hpp"

namespace korva::peer {

inline constexpr std::string_view kUsage =
    "usage: korva-substitute-participant -id NAME -f participant.yml -bootstrap -bootstrap_nodes /ip4/127.0.0.1/tcp/PORT/p2p/ID "
    "-rendezvous TEXT -protocol ID\n";

struct BootstrapAddress {
  std::string host;
  std::uint16_t port = 0;
  std::string peerId;
};

struct CommandLine {
  std::string identityName;
  std::filesystem::path configFile;
  bool bootstrap = false;
  std::optional<BootstrapAddress> bootstrapNode;
  std::string rendezvous;
  std::string protocol;
};

struct PeerConfig {
  std::uint16_t apiPort = 0;
  std::uint64_t chainId = 0;
  std::string genesisHash;
  bool pagedSync = false;
  std::optional<consensus::MonetaryForkConfiguration> monetaryFork;
};

Result<CommandLine> parseCommandLine(std::span<const std::string> arguments);
// "/ip4/<address>/tcp/<port>/p2p/<peer id>"
Result<BootstrapAddress> parseBootstrapAddress(std::string_view text);
Result<PeerConfig> parseConfig(std::string_view text);

}  // namespace korva::peer
