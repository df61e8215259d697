#pragma once
// Whether a running participant follows the pinned chain, checked on our own through its local API:
// version, chain, genesis, head and peers, the height limit, the replayed monetary policy and, when
// the manifest names one, the probe contract's code and one storage word.
#include <string>
#include <string_view>

#include "consensus/manifest.hpp"
#include "core/error.hpp"
#include "participant/local_api.hpp"
#include "participant/node_status.hpp"

namespace korva::participant {

inline constexpr std::string_view kIdentityOrPeersDiffer = "participant identity or peer readiness differs";
inline constexpr std::string_view kHeightExceeds = "participant height exceeds preview limit";
inline constexpr std::string_view kCodeNotReplayed = "contract code has not independently replayed";
inline constexpr std::string_view kStorageNotReplayed = "contract storage has not independently replayed";
inline constexpr std::string_view kHeadChanged = "participant head changed during contract verification";

// Without a replay policy the head must stay below 512; with one, within a signed 32-bit number.
inline constexpr std::uint64_t kHighestHeadWithReplay = 2147483647;
inline constexpr std::uint64_t kHighestHeadWithoutReplay = 511;
inline constexpr std::string_view kLatestBlock = "latest";

// The status read first and the first failure, if any; the status is the one read at the start
// whatever failed later (all zero when not even that read succeeded).
struct Readiness {
  NodeStatus status;
  Status verdict;
};

// Every exchange is cut short when `context` ends; the verdict is then the failed exchange's.
Readiness readiness(const Context& context, LocalApi& api, const consensus::Manifest& manifest);

// The checks of a status read, in the order readiness runs them.
Status checkIdentityAndPeers(const NodeStatus& status, const consensus::Manifest& manifest);
Status checkHeight(std::string_view headNumber, bool replayPolicy);

// A 32-byte storage slot in the shortest JSON-RPC quantity form: "0x" and the digits without
// leading zeros ("0x0" for none). Letter case is kept; nothing else is checked.
std::string storageQuantity(std::string_view slot);

}  // namespace korva::participant
