#pragma once
// Manifests and identities that pass every rule, for the participant tests.
#include <string>

#include "consensus/manifest.hpp"
#include "consensus/valid_manifest.hpp"
#include "core/settings.hpp"
#include "crypto/keccak.hpp"
#include "encoding/hex.hpp"
#include "participant/identity.hpp"

namespace korva::participanttest {

using testing_manifest::forkManifest;
using testing_manifest::kGenesis;
using testing_manifest::kSettings;
using testing_manifest::validManifest;
inline const std::string kHeadHash = "0x" + std::string(63, '0') + "7";

// The substitute's built-in contract, as a wallet's manifest names it (its code hash computed here, apart
// from the substitute's own table).
inline consensus::Probe substituteProbe() {
  const std::string code = "602a60005260206000f3";
  return {.Address = "0x000000000000000000000000000000006b6f7276",
          .CodeHash = "0x" + encoding::hexEncode(crypto::keccak256(*encoding::hexDecode(code))),
          .StorageSlot = "0x0000000000000000000000000000000000000000000000000000000000000001",
          .StorageValue = "0x000000000000000000000000000000000000000000000000006b6f7276617065"};
}

inline participant::Identity sampleIdentity() {
  return {.Genesis = kGenesis,
          .Wallet = "0x" + std::string(40, 'e'),
          .Public = std::string(64, 'b'),
          .Private = std::string(64, 'c'),
          .APIPassword = std::string(64, 'd')};
}

}  // namespace korva::participanttest
