/*
 * Draws secrets from OpenSSL's random generator and renders them, or SHA-256 digests, as text.
 */
#include "wallet/identifiers.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace korva::wallet {

namespace {

std::vector<unsigned char> randomBytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  // A service that cannot draw secrets must not hand out guessable ones.
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) std::abort();
  return bytes;
}

// Each byte becomes two digits, high half first, so 0xa5 gives "a5"; no 0x prefix is added.
std::string hex(const unsigned char* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0xf];
  }
  return out;
}

}  // namespace

std::string randomToken() {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  auto bytes = randomBytes(32);
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  // The buffer takes in eight bits per byte and gives out six per character, so three bytes make
  // four characters. Bits shifted off the top have already been written.
  for (unsigned char byte : bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += alphabet[(buffer >> bits) & 0x3f];
    }
  }
  // 32 bytes are 256 bits: 42 characters use 252, and the last four are padded with two zero bits
  // to make the 43rd.
  if (bits > 0) out += alphabet[(buffer << (6 - bits)) & 0x3f];
  return out;
}

std::string randomNodeId() { return randomHex(12); }

std::string randomHex(std::size_t bytes) {
  auto data = randomBytes(bytes);
  return hex(data.data(), data.size());
}

std::string sha256Hex(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return hex(digest, sizeof digest);
}

// Wall-clock time, so an expiry stored by one process can be compared in another.
std::int64_t nowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace korva::wallet
