#pragma once
// Which of the participant's own figures a status line may show. A participant replaying history
// past the display window, or one that reports figures of another chain, is shown without head
// values instead of with doubtful ones.
#include <string_view>

#include "desktop/status_record.hpp"
#include "participant/node_status.hpp"

namespace korva::desktop {

inline constexpr std::uint64_t kDisplayHeadLimit = 512;
inline constexpr std::int64_t kDisplayPeerLimit = 100000;

// Clears the head values of `status`, then copies the head number, head hash, memory use and peer
// count of `node` when its head number is a decimal below kDisplayHeadLimit, its chain and genesis
// are the pinned ones, its head hash is well formed and its peer count lies in [0, kDisplayPeerLimit).
void showNodeFigures(DesktopStatus& status, const participant::NodeStatus& node, std::string_view pinnedGenesis);

}  // namespace korva::desktop
