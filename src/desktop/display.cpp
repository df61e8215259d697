/*
 * Fills a status record with a participant's own figures as a unit: one doubtful value and none of
 * them is shown.
 */
#include "desktop/display.hpp"

#include "core/decimal.hpp"
#include "core/patterns.hpp"

namespace korva::desktop {
namespace {

bool headBelowLimit(const std::string& text) {
  const auto number = wholeDecimal(text);
  return number && *number < kDisplayHeadLimit;
}

}  // namespace

void showNodeFigures(DesktopStatus& status, const participant::NodeStatus& node, std::string_view pinnedGenesis) {
  status.HeadNumber.reset();
  status.HeadHash.reset();
  status.ProcessMemoryBytes.reset();
  status.PeerCount = 0;
  // Memory use has no check of its own but is withheld with the rest. A head number of 511 passes,
  // 512 does not.
  if (!headBelowLimit(node.HeadNumber) || node.ChainID != kChainId || node.GenesisHash != pinnedGenesis ||
      !patterns::hash(node.HeadHash) || node.PeerCount < 0 || node.PeerCount >= kDisplayPeerLimit) {
    return;
  }
  status.HeadNumber = node.HeadNumber;
  status.HeadHash = node.HeadHash;
  status.ProcessMemoryBytes = node.ProcessMemoryBytes;
  status.PeerCount = node.PeerCount;
}

}  // namespace korva::desktop
