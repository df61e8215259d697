/*
 * Derives public keys, signs and verifies through OpenSSL's EVP interface. Each call builds its
 * own key object from the raw bytes, so no state passes between calls. Derivation and signing
 * report a failure as kEd25519Failed, while verification answers false both for a bad signature
 * and for a failure inside OpenSSL.
 */
#include <openssl/evp.h>

#include <memory>

#include "crypto/ed25519.hpp"

namespace korva::crypto {
namespace {

// Lets unique_ptr release the OpenSSL objects on every return path, early failures included.
struct KeyFree {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// Null when OpenSSL cannot make the key, so each caller checks before use.
Key privateKey(const Ed25519Seed& seed) {
  return Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}

}  // namespace

Result<Ed25519KeyPair> ed25519KeyPair(const Ed25519Seed& seed) {
  auto publicKey = ed25519PublicKey(seed);
  if (!publicKey) return fail(publicKey.error());
  return Ed25519KeyPair{seed, *publicKey};
}

Result<Ed25519PublicKey> ed25519PublicKey(const Ed25519Seed& seed) {
  Key key = privateKey(seed);
  Ed25519PublicKey publicKey{};
  // Goes in as the buffer's capacity and comes back as the bytes written, which must still be 32.
  std::size_t size = publicKey.size();
  if (!key || EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &size) != 1 || size != publicKey.size()) {
    return fail(kEd25519Failed);
  }
  return publicKey;
}

Result<Ed25519Signature> ed25519Sign(const Ed25519Seed& seed, ByteView message) {
  Key key = privateKey(seed);
  DigestContext context(EVP_MD_CTX_new());
  if (!key || !context) return fail(kEd25519Failed);
  // Ed25519 hashes internally, so the one-shot interface takes no digest of its own.
  Ed25519Signature signature{};
  std::size_t size = signature.size();
  if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &size, message.data(), message.size()) != 1 ||
      size != signature.size()) {
    return fail(kEd25519Failed);
  }
  return signature;
}

bool ed25519Verify(const Ed25519PublicKey& publicKey, ByteView message, const Ed25519Signature& signature) {
  Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
  DigestContext context(EVP_MD_CTX_new());
  if (!key || !context) return false;
  // Compared with 1 because OpenSSL can also report errors as negative numbers, which a plain
  // truth test would take for success.
  return EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

}  // namespace korva::crypto
