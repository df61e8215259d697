/*
 * Makes wallets from a random seed: the seed yields the key pair, and the public key yields the
 * address. GenerateKeys and NewWallet each wipe their working copy of the seed once the next
 * holder has its own.
 */
#include "crypto/wallet.hpp"

#include <cstddef>
#include <span>

#include "core/wipe.hpp"
#include "crypto/keccak.hpp"
#include "crypto/random.hpp"
#include "encoding/hex.hpp"

namespace korva::crypto {

Result<Ed25519KeyPair> GenerateKeys() {
  Ed25519Seed seed{};
  if (!randomBytes(std::as_writable_bytes(std::span(seed)))) randomnessUnavailable();
  auto pair = ed25519KeyPair(seed);
  wipe(seed);
  return pair;
}

std::string AddressFromPulicKey(ByteView publicKey) {
  const Keccak256Digest digest = keccak256(publicKey);
  constexpr std::size_t kAddressBytes = 20;
  // Of the 32 digest bytes the first 12 are dropped.
  return "0x" + encoding::hexEncode(ByteView(digest).last(kAddressBytes));
}

Wallet::Wallet(const Ed25519Seed& seed, const Ed25519PublicKey& key)
    : privateKey(seed), publicKey(key), walletAddress(AddressFromPulicKey(key)) {}

Wallet::Wallet(const Wallet& other) = default;

Wallet::~Wallet() { wipe(privateKey); }

std::string Wallet::PublicKeyStr() const { return encoding::hexEncode(publicKey); }

std::string Wallet::PrivateKeyStr() const { return encoding::hexEncode(privateKey); }

Result<Wallet> NewWallet() {
  auto keys = GenerateKeys();
  if (!keys) return fail(keys.error());
  // The declared copy constructor rules out a move, so the temporary is copied and its destructor
  // wipes its seed.
  Result<Wallet> wallet = Wallet(keys->seed, keys->publicKey);
  wipe(keys->seed);
  return wallet;
}

}  // namespace korva::crypto
