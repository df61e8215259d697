#include "desktop/display.hpp"

#include <charconv>

#include "core/patterns.hpp"

namespace korva::desktop {
namespace {

bool headBelowLimit(const std::string& text) {
  std::uint64_t number = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  return !text.empty() && ec == std::errc{} && end == text.data() + text.size() && number < kDisplayHeadLimit;
}

}  // namespace

void showNodeFigures(DesktopStatus& status, const participant::NodeStatus& node, std::string_view pinnedGenesis) {
  status.HeadNumber.reset();
  status.HeadHash.reset();
  status.ProcessMemoryBytes.reset();
  status.PeerCount = 0;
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
