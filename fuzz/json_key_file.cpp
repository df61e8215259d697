// The participant's key file: never a crash, and a key read from it is a consistent Ed25519 pair.
#include <cstddef>
#include <cstdint>

#include "crypto/ed25519.hpp"
#include "json_round_trip.hpp"
#include "supervision/reward_signing.hpp"

using namespace korva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  supervision::KeyFileSecrets secrets;
  secrets.fileText = std::string(fuzz::textOf(data, size));
  auto key = supervision::readKeyFile(secrets);
  if (!key) return 0;
  fuzz::require(secrets.members.size() <= supervision::kMostKeyFileMembers, "a small key file");
  auto derived = crypto::ed25519PublicKey(secrets.seed);
  fuzz::require(derived && *derived == *key, "the key is the seed's own");
  return 0;
}
