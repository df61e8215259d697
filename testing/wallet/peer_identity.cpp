/*
 * Decodes a hexadecimal public key behind a fixed six-byte prefix and writes the result in base58.
 */
#include "wallet/peer_identity.hpp"

#include <cstdint>
#include <vector>

namespace korva::wallet {
namespace {

constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Treats the bytes as one big-endian number, multiplying the digits so far by 256 for each new
// byte. For {0, 1, 0} the 1 gives digit 1; the last 0 turns it into 256 = 4 * 58 + 24, digits {24,
// 4}, read backwards as "5R". The leading zero byte, which the number cannot show, becomes a "1"
// in front: "15R".
std::string base58(const std::vector<std::uint8_t>& bytes) {
  std::size_t zeros = 0;
  while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
  std::vector<std::uint8_t> digits;  // base 58, least significant first
  for (std::size_t i = zeros; i < bytes.size(); ++i) {
    unsigned carry = bytes[i];
    for (auto& digit : digits) {
      carry += static_cast<unsigned>(digit) * 256;
      digit = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    for (; carry != 0; carry /= 58) digits.push_back(static_cast<std::uint8_t>(carry % 58));
  }
  std::string out(zeros, '1');
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out += kBase58[*it];
  return out;
}

}  // namespace

// The prefix declares 0x24 = 36 bytes, its own last four plus the 32 of the key, so a key of
// another length must not get past the size test.
std::optional<std::string> peerIdOfPublicKey(std::string_view publicKeyHex) {
  if (!publicKeyHex.starts_with("0x") || publicKeyHex.size() != 66) return std::nullopt;
  // identity multihash (0x00, length 36) of {1: Ed25519, 2: the 32 key bytes}
  std::vector<std::uint8_t> bytes{0x00, 0x24, 0x08, 0x01, 0x12, 0x20};
  for (std::size_t i = 2; i < publicKeyHex.size(); i += 2) {
    int high = hexValue(publicKeyHex[i]);
    int low = hexValue(publicKeyHex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return base58(bytes);
}

}  // namespace korva::wallet
