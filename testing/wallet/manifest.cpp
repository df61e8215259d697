/*
 * Builds the JSON manifest from two inputs: the origin supplies the URLs, and the genesis hash,
 * through labelled SHA-256 digests, supplies the chain's derived identities.
 */
#include "wallet/manifest.hpp"

#include "participant/peer_contract.hpp"
#include "wallet/identifiers.hpp"
#include "wallet/options.hpp"

namespace korva::wallet {

// Members are appended in statement order and serialised in that order, so moving a line changes
// the manifest's text.
boost::json::object defaultManifest(std::string_view origin, std::string_view genesis) {
  std::string seed(genesis);
  boost::json::object manifest;
  manifest["version"] = kManifestVersion;
  manifest["chainId"] = kChainId;
  manifest["genesisHash"] = genesis;
  // A different label before the same seed gives each derived member its own digest.
  manifest["leaderPublicKey"] = sha256Hex("korva-wallet-dev leader " + seed);
  // An address is 20 bytes, hence the first 40 of the digest's 64 digits.
  manifest["coinbaseAddress"] = "0x" + sha256Hex("korva-wallet-dev coinbase " + seed).substr(0, 40);
  manifest["gasLimit"] = kGasLimit;
  manifest["rendezvous"] = "korva-dev-" + sha256Hex("korva-wallet-dev rendezvous " + seed).substr(0, 24);
  manifest["protocolId"] = kProtocolId;
  manifest["bootstrapPeerId"] = kBootstrapPeerId;
  // The scheme is swapped for wss; host and port stay those of the origin.
  manifest["relayUrl"] = "wss://" + originAuthority(origin) + std::string(kRelayPath);
  manifest["telemetryUrl"] = std::string(origin) + std::string(kHeartbeatPath);
  manifest["controlUrl"] = std::string(origin) + std::string(kControlPath);
  // The contract every substitute chain holds, so that companions check real contract state.
  manifest["probe"] = boost::json::object{{"address", peer::kContractAddress},
                                          {"codeHash", peer::contractCodeHash()},
                                          {"storageSlot", peer::kContractSlot},
                                          {"storageValue", peer::kContractValue}};
  return manifest;
}

}  // namespace korva::wallet
