/*
 * Turns a fresh random draw into 64 hex digits, which can stand in a URL's query without escaping.
 */
#include "dashboard/access_token.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/random.hpp"
#include "encoding/hex.hpp"

namespace korva::dashboard {

std::string newAccessToken() {
  std::array<std::uint8_t, 32> bytes{};
  if (!crypto::randomBytes(std::as_writable_bytes(std::span(bytes)))) crypto::randomnessUnavailable();
  return encoding::hexEncode(bytes);
}

}  // namespace korva::dashboard
