// Portable on purpose: the common cryptographic libraries offer only the FIPS 202 variant.
#include "crypto/keccak.hpp"

#include <algorithm>
#include <bit>

namespace korva::crypto {
namespace {

using State = std::array<std::uint64_t, 25>;  // lane (x, y) at index x + 5 * y

constexpr std::size_t kRate = 136;  // bytes absorbed per permutation: 1600 bits less twice the output
constexpr std::uint8_t kDelimiter = 0x01;

constexpr std::array<std::uint64_t, 24> kRoundConstants{
    0x0000000000000001, 0x0000000000008082, 0x800000000000808A, 0x8000000080008000, 0x000000000000808B,
    0x0000000080000001, 0x8000000080008081, 0x8000000000008009, 0x000000000000008A, 0x0000000000000088,
    0x0000000080008009, 0x000000008000000A, 0x000000008000808B, 0x800000000000008B, 0x8000000000008089,
    0x8000000000008003, 0x8000000000008002, 0x8000000000000080, 0x000000000000800A, 0x800000008000000A,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// Rotation offsets of the rho step, by lane index.
constexpr std::array<int, 25> kRotations{
    0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14,
};

void permute(State& a) {
  for (std::uint64_t roundConstant : kRoundConstants) {
    // theta: mix each column's parity into its neighbours
    std::array<std::uint64_t, 5> parity{};
    for (int x = 0; x < 5; ++x) parity[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    for (int x = 0; x < 5; ++x) {
      const std::uint64_t d = parity[(x + 4) % 5] ^ std::rotl(parity[(x + 1) % 5], 1);
      for (int y = 0; y < 25; y += 5) a[x + y] ^= d;
    }
    // rho and pi: rotate every lane and move (x, y) to (y, 2x + 3y)
    State b{};
    for (int x = 0; x < 5; ++x) {
      for (int y = 0; y < 5; ++y) b[y + 5 * ((2 * x + 3 * y) % 5)] = std::rotl(a[x + 5 * y], kRotations[x + 5 * y]);
    }
    // chi: the only non-linear step, along each row
    for (int y = 0; y < 25; y += 5) {
      for (int x = 0; x < 5; ++x) a[x + y] = b[x + y] ^ (~b[(x + 1) % 5 + y] & b[(x + 2) % 5 + y]);
    }
    // iota
    a[0] ^= roundConstant;
  }
}

// Lanes are little-endian, whatever the machine.
void absorb(State& state, ByteView block) {
  for (std::size_t i = 0; i < block.size(); ++i) state[i / 8] ^= static_cast<std::uint64_t>(block[i]) << (8 * (i % 8));
}

}  // namespace

Keccak256Digest keccak256(ByteView data) {
  State state{};
  for (; data.size() >= kRate; data = data.subspan(kRate)) {
    absorb(state, data.first(kRate));
    permute(state);
  }
  std::array<std::uint8_t, kRate> last{};
  std::copy(data.begin(), data.end(), last.begin());
  last[data.size()] ^= kDelimiter;
  last[kRate - 1] ^= 0x80;
  absorb(state, last);
  permute(state);

  Keccak256Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(state[i / 8] >> (8 * (i % 8)));
  return digest;
}

}  // namespace korva::crypto
