#pragma once
// The substitute's Ed25519 peer key, kept where a participant keeps it: the member named after its -id in
// `.korv3/korvapk.json` of its home directory, as base58 of the serialised private key.
#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "crypto/ed25519.hpp"

namespace korva::peer {

inline constexpr std::string_view kKeyDirectoryName = ".korv3";
inline constexpr std::string_view kKeyFileName = "korvapk.json";

struct PeerKey {
  crypto::Ed25519KeyPair pair;
  std::string peerId;  // base58 of the identity multihash of the serialised public key
};

// The key stored under `name`, or a fresh one stored there (a private directory and file) when the
// file or the member is missing. A member that is not an Ed25519 key is an error, never replaced.
Result<PeerKey> loadOrCreatePeerKey(const std::filesystem::path& home, const std::string& name);

std::string peerIdOf(const crypto::Ed25519PublicKey& publicKey);

}  // namespace korva::peer
