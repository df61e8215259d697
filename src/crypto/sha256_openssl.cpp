/*
 * Hashes a whole buffer in one OpenSSL call, treating a digest length other than 32 as a failure
 * too.
 */
#include <openssl/evp.h>

#include "crypto/sha256.hpp"

namespace korva::crypto {

Result<Sha256Digest> sha256(ByteView data) {
  Sha256Digest digest{};
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != digest.size()) {
    return fail(kSha256Unavailable);
  }
  return digest;
}

}  // namespace korva::crypto
