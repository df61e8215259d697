// The consensus manifest as the wallet sends it: read back and written, validated, and weighed as an
// upgrade of an adopted manifest. A valid manifest is always an acceptable upgrade of itself, and no
// upgrade that passes may drop or change an adopted monetary fork or replay policy.
#include <cstddef>
#include <cstdint>

#include "consensus/manifest.hpp"
#include "fixture.hpp"
#include "json_round_trip.hpp"

using namespace korva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto manifest = fuzz::decodeAndRoundTrip<consensus::Manifest>(fuzz::textOf(data, size));
  if (!manifest) return 0;
  const Settings& settings = fuzz::fuzzSettings();
  const bool valid = consensus::validate(*manifest, settings).has_value();
  if (valid) {
    fuzz::require(consensus::verifyManifestUpgrade(*manifest, *manifest, settings).has_value(),
                  "a valid manifest upgrades to itself");
  }
  for (const consensus::Manifest* adopted : {&fuzz::plainManifest(), &fuzz::forkManifest()}) {
    if (!consensus::verifyManifestUpgrade(*adopted, *manifest, settings)) continue;
    fuzz::require(valid, "an accepted upgrade is valid");
    if (adopted->MonetaryFork) fuzz::require(manifest->MonetaryFork == adopted->MonetaryFork, "the fork stays");
    if (adopted->Replay) fuzz::require(manifest->Replay == adopted->Replay, "the replay policy stays");
  }
  return 0;
}
