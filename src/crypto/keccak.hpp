#pragma once
// Keccak-256 as Ethereum uses it: the Keccak submission's padding (delimiter byte 0x01), which
// predates FIPS 202. SHA3-256 (delimiter 0x06) gives different digests for every input, so account
// addresses and contract code hashes need this one.
#include <array>
#include <cstdint>

#include "core/bytes.hpp"

namespace korva::crypto {

using Keccak256Digest = std::array<std::uint8_t, 32>;

Keccak256Digest keccak256(ByteView data);

}  // namespace korva::crypto
