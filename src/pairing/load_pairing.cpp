/*
 * Loads a stored pairing, checking the directory, file, record fields and manifest in that order;
 * the first failure decides the error text.
 */
#include "pairing/load_pairing.hpp"

#include "consensus/manifest.hpp"
#include "json/decode.hpp"
#include "pairing/node_label.hpp"
#include "pairing/private_directory.hpp"
#include "pairing/token_shape.hpp"
#include "storage/private_files.hpp"

namespace korva::pairing {

Result<Pairing> loadPairing(const Settings& settings, const platform::Path& directory) {
  if (!isPrivateDirectory(directory)) return fail(kDirectoryMustBePrivate);
  auto bytes = storage::readPrivate(directory / kPairingFileName);
  if (!bytes) return fail(kPairFirst);
  auto pairing = json::decode<Pairing>(*bytes);
  if (!pairing || !tokenShaped(pairing->Token) || pairing->NodeID.empty()) return fail(kInvalidLocalPairing);
  // The stored manifest is checked again against the current settings, so a pairing that no longer
  // matches them fails to load.
  if (auto valid = consensus::validate(pairing->Manifest, settings); !valid) return fail(valid.error());
  pairing->NodeLabel = cleanNodeLabel(pairing->NodeLabel);
  return pairing;
}

}  // namespace korva::pairing
