/*
 * Hashes the contract's code bytes, decoded from kContractCode without its "0x", with Keccak-256.
 */
#include "participant/peer_contract.hpp"

#include "crypto/keccak.hpp"
#include "encoding/hex.hpp"

namespace korva::peer {

std::string contractCodeHash() {
  auto code = encoding::hexDecode(kContractCode.substr(2));
  return "0x" + encoding::hexEncode(crypto::keccak256(code ? *code : Bytes{}));
}

}  // namespace korva::peer
