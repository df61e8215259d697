// The participant's /node-status answer: read back and written, then the identity, peer and height
// checks of readiness. (The peer id is not theirs to judge: only the reward proof compares it, exactly,
// with the one it derives from the key file.)
#include <cstddef>
#include <cstdint>

#include "fixture.hpp"
#include "json_round_trip.hpp"
#include "participant/node_status.hpp"
#include "participant/readiness.hpp"

using namespace korva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto status = fuzz::decodeAndRoundTrip<participant::NodeStatus>(fuzz::textOf(data, size));
  if (!status) return 0;
  (void)participant::checkHeight(status->HeadNumber, true);
  (void)participant::checkHeight(status->HeadNumber, false);
  if (participant::checkIdentityAndPeers(*status, fuzz::plainManifest())) {
    fuzz::require(status->ChainID == kChainId, "a passing status is of this chain");
    fuzz::require(status->GenesisHash == fuzz::plainManifest().GenesisHash && status->PeerCount >= 1,
                  "a passing status is of this genesis, with peers");
  }
  return 0;
}
