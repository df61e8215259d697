/*
 * Fills a buffer from OpenSSL's generator, giving up at the first failed draw.
 */
#include <openssl/rand.h>

#include <climits>

#include "crypto/random.hpp"

namespace korva::crypto {

bool randomBytes(std::span<std::byte> out) noexcept {
  while (!out.empty()) {
    // RAND_bytes counts in int, so a longer buffer takes several draws.
    const std::size_t chunk = out.size() < INT_MAX ? out.size() : INT_MAX;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(chunk)) != 1) return false;
    out = out.subspan(chunk);
  }
  return true;
}

}  // namespace korva::crypto
