#include <openssl/evp.h>

#include <stdexcept>

#include "crypto/sha256.hpp"

namespace korva::crypto {

Sha256Digest sha256(ByteView data) {
  Sha256Digest digest{};
  unsigned int size = 0;
  // Fails only when the library cannot allocate or its default provider is missing: a broken
  // installation, not a condition the program can answer.
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != digest.size()) {
    throw std::runtime_error("sha-256 unavailable");
  }
  return digest;
}

}  // namespace korva::crypto
