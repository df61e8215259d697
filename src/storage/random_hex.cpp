/*
 * Turns random bytes into hex text, with the system generator as the default source.
 */
#include "storage/random_hex.hpp"

#include <vector>

#include "crypto/random.hpp"
#include "encoding/hex.hpp"

namespace korva::storage {

std::string randomHex(std::size_t n) { return randomHex(n, crypto::randomBytes); }

std::string randomHex(std::size_t n, RandomSource source) {
  std::vector<std::byte> bytes(n);
  // The buffer starts zeroed, so encoding after a failure would give predictable digits.
  if (!source(bytes)) crypto::randomnessUnavailable();
  return encoding::hexEncode(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace korva::storage
