// The control endpoint's answer: read back and written, then its desired state and its reward
// challenge judged as the loops do. Nothing the wallet sends may be signed unless its statement is
// the one this companion would write itself.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "fixture.hpp"
#include "json_round_trip.hpp"
#include "pairing/pairing_record.hpp"
#include "supervision/control_answer.hpp"
#include "supervision/reward_message.hpp"

using namespace korva;

namespace {

pairing::Pairing fuzzPairing() {
  pairing::Pairing pairing;
  pairing.NodeID = "0123456789abcdef01234567";
  pairing.Token = std::string(32, 't');
  pairing.Manifest = fuzz::plainManifest();
  return pairing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto answer = fuzz::decodeAndRoundTrip<supervision::ControlAnswer>(fuzz::textOf(data, size));
  if (!answer) return 0;
  (void)supervision::knownDesiredState(answer->DesiredState);
  static const pairing::Pairing pairing = fuzzPairing();
  const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'767'225'600'000));
  if (!supervision::rewardMessageValid(answer->RewardChallenge, now, pairing, fuzz::readyStatus(),
                                       fuzz::fuzzSettings())) {
    return 0;
  }
  fuzz::require(answer->RewardChallenge->Message.size() <= supervision::kLargestStatement, "a signed statement is short");
  fuzz::require(answer->RewardChallenge->Message.find(pairing.NodeID) != std::string::npos, "it names this node");
  return 0;
}
