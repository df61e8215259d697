#pragma once
// Ed25519 with keys in their raw 32-byte forms: the private key is the seed, not the 64-byte expanded
// key, which is how identity files and peer key files hold it.
#include <array>
#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "core/bytes.hpp"

namespace korva::crypto {

inline constexpr std::string_view kEd25519Failed = "ed25519 operation failed";

using Ed25519Seed = std::array<std::uint8_t, 32>;
using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

struct Ed25519KeyPair {
  Ed25519Seed seed{};
  Ed25519PublicKey publicKey{};
};

// The key pair of a seed; a fresh pair comes from a fresh random seed.
Result<Ed25519KeyPair> ed25519KeyPair(const Ed25519Seed& seed);

Result<Ed25519PublicKey> ed25519PublicKey(const Ed25519Seed& seed);

// Deterministic: the same seed and message always give the same signature.
Result<Ed25519Signature> ed25519Sign(const Ed25519Seed& seed, ByteView message);

bool ed25519Verify(const Ed25519PublicKey& publicKey, ByteView message, const Ed25519Signature& signature);

}  // namespace korva::crypto
