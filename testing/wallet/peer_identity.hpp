#pragma once
// The libp2p peer identifier that an Ed25519 public key names: base58 (Bitcoin alphabet) of the
// identity multihash of the serialised public key. The service derives it from the key that signed a
// heartbeat, so that an operator can match it with the peer id the participant reports.
#include <optional>
#include <string>
#include <string_view>

namespace korva::wallet {

// `publicKeyHex` is "0x" + 64 hex digits; none when it is not.
std::optional<std::string> peerIdOfPublicKey(std::string_view publicKeyHex);

}  // namespace korva::wallet
