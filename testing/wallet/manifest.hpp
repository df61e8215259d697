#pragma once
// The consensus manifest the service hands out, built from its origin and the chain's genesis hash.
#include <boost/json/object.hpp>
#include <string>
#include <string_view>

namespace korva::wallet {

inline constexpr std::int64_t kManifestVersion = 1;
inline constexpr std::uint64_t kChainId = 3133707;
inline constexpr std::uint64_t kGasLimit = 10'000'000;
inline constexpr std::string_view kProtocolId = "/korva-capped/3133707/1.0.0";
inline constexpr std::string_view kBootstrapPeerId = "12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR";

inline constexpr std::string_view kEnrollPath = "/api/wallet/nodes/enroll";
inline constexpr std::string_view kManifestPath = "/api/wallet/nodes/manifest";
inline constexpr std::string_view kControlPath = "/api/wallet/nodes/control";
inline constexpr std::string_view kHeartbeatPath = "/api/wallet/nodes/heartbeat";
inline constexpr std::string_view kRelayPath = "/api/wallet/nodes/relay";

// Members in the order companions store them. The leader key, coinbase address and rendezvous are
// derived from the genesis hash, so one chain always gets the same manifest; the probe names
// the substitute's built-in contract.
boost::json::object defaultManifest(std::string_view origin, std::string_view genesis);

}  // namespace korva::wallet
