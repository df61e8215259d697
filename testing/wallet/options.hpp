#pragma once
// The command line of korva-wallet-dev: `serve` runs the service, `invite` mints an invitation file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"

namespace korva::wallet {

struct ServeOptions {
  std::optional<std::string> origin;  // none: https://127.0.0.1:<bound port>
  std::string genesis;
  std::optional<std::uint16_t> listenPort;  // none: the origin's port
  std::uint16_t adminPort = 0;
  std::filesystem::path stateDir;
  std::optional<std::filesystem::path> tlsCertificate;
  std::optional<std::filesystem::path> tlsKey;
  std::optional<std::uint64_t> monetaryForkPin;  // the default manifest adopts the fork at this pin
  bool rewardChallenges = false;                 // control answers carry fresh challenges
  // Where the relay joins its sessions: "IPv4:PORT"; none: the built-in bootstrap peer.
  std::optional<std::string> bootstrap;
};

struct InviteOptions {
  std::filesystem::path stateDir;
  std::optional<std::string> origin;  // none: the running service's, from its ready file
  std::optional<std::filesystem::path> out;
  std::int64_t lifetimeSeconds = 300;
};

inline constexpr std::string_view kUsage =
    "usage: korva-wallet-dev serve --genesis 0x<64 hex> --state-dir DIR [--origin https://127.0.0.1:PORT]\n"
    "                              [--listen-port PORT] [--admin-port PORT] [--tls-cert FILE --tls-key FILE]\n"
    "                              [--monetary-fork-pin N] [--reward-challenges on|off]\n"
    "                              [--bootstrap IPV4:PORT]\n"
    "       korva-wallet-dev invite --state-dir DIR [--origin ORIGIN] [--out FILE] [--lifetime-seconds N]\n";

Result<ServeOptions> parseServe(std::span<const std::string> arguments);
Result<InviteOptions> parseInvite(std::span<const std::string> arguments);

// "https://" + host [+ ":" port], lower-case, no path and no trailing slash.
bool validOrigin(std::string_view origin);
// The port an origin names, 443 when it names none.
std::uint16_t originPort(std::string_view origin);
// The host part with its port, if any.
std::string originAuthority(std::string_view origin);

}  // namespace korva::wallet
