// The participant's korva_getMonetaryPolicy answer (read only, never written) compared with the
// manifest's fork. A passing answer carries no error and the fork's own policy id.
#include <cstddef>
#include <cstdint>

#include "fixture.hpp"
#include "json_round_trip.hpp"
#include "participant/monetary_readiness.hpp"

using namespace korva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto answer = json::decode<participant::MonetaryPolicyAnswer>(fuzz::textOf(data, size));
  if (!answer) return 0;
  const consensus::Manifest& manifest = fuzz::forkManifest();
  if (!participant::checkMonetaryPolicy(*answer, *manifest.MonetaryFork, manifest, fuzz::readyStatus())) return 0;
  fuzz::require(!participant::rpcError(answer->Error), "a passing answer carries no error");
  fuzz::require(answer->Result.Activation.PolicyID == manifest.MonetaryFork->PolicyID, "it names the fork's policy");
  return 0;
}
