#pragma once
// The build settings that pin a companion to one wallet service and one chain, as values, so that
// tests can build a companion for any origin and genesis hash.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"

namespace korva {

inline constexpr std::uint64_t kChainId = 3133707;
inline constexpr std::string_view kVersionLabel = "korva-vesk-preview-1";
// The node label when the user and the wallet service give none.
inline constexpr std::string_view kDefaultNodeLabel = "My Korva node";

struct Settings {
  std::string walletOrigin;  // "https://host[:port]", no path, no trailing slash
  std::string genesisHash;   // "0x" + 64 lower-case hex digits
  // The pause between two polls of the wallet service by `run`; the product waits 10 s, test builds less.
  std::chrono::milliseconds pollInterval{10000};
  // Shorter waits on the wallet service than the product's, which a test build takes from its environment
  // (runtime_origin.cpp), so that a test of a stalled wallet need not wait the product's time. Unset in
  // the programs that ship: each wait keeps its own limit.
  struct TestLimits {
    std::optional<std::chrono::milliseconds> request;         // one exchange with the wallet service
    std::optional<std::chrono::milliseconds> desktopRequest;  // one of the desktop loop's exchanges
  } testLimits;

  std::string enrollUrl() const { return walletOrigin + "/api/wallet/nodes/enroll"; }
  std::string manifestUrl() const { return walletOrigin + "/api/wallet/nodes/manifest"; }
  std::string controlUrl() const { return walletOrigin + "/api/wallet/nodes/control"; }
  std::string heartbeatUrl() const { return walletOrigin + "/api/wallet/nodes/heartbeat"; }
  // The relay is reached on the origin's host (with its port, if any) over secure WebSocket.
  std::string relayUrl() const;
};

// The settings this executable was built with.
const Settings& builtSettings();

// The settings this executable runs with, given its environment. The product and korvavesk-local run
// with what they were built with and never look; the test builds take the wallet origin from the
// environment when it names one (runtime_origin.cpp), so that many end-to-end tests can run at once,
// each against a wallet service on a port of its own.
Result<Settings> runSettings(std::span<const std::string> environment);

}  // namespace korva
