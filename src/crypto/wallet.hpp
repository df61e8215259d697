#pragma once
// The participant's wallet: an Ed25519 key pair and the account address that names it on the chain.
// The rest of the program reaches it only through GenerateKeys, NewWallet, AddressFromPulicKey and
// the three accessors.
#include <string>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "crypto/ed25519.hpp"

namespace korva::crypto {

// A fresh key pair from the system's secure generator; a failing generator ends the process.
Result<Ed25519KeyPair> GenerateKeys();

// "0x" and the last 20 bytes of the Keccak-256 digest of `publicKey`, as 40 lower-case hex digits.
std::string AddressFromPulicKey(ByteView publicKey);

class Wallet {
 public:
  Wallet(const Ed25519Seed& seed, const Ed25519PublicKey& key);
  Wallet(const Wallet& other);
  // Every copy of the seed is wiped as its object goes.
  ~Wallet();

  const std::string& WalletAddress() const noexcept { return walletAddress; }
  std::string PublicKeyStr() const;
  // The seed in hex: the caller wipes it once it is no longer needed.
  std::string PrivateKeyStr() const;

 private:
  Ed25519Seed privateKey;  // the seed, not the 64-byte expanded key
  Ed25519PublicKey publicKey;
  std::string walletAddress;
};

Result<Wallet> NewWallet();

}  // namespace korva::crypto
