#pragma once
#include <cstddef>
#include <span>
#include <string>

namespace korva::storage {

// Fills its bytes from a secure generator; false when the generator fails.
using RandomSource = bool (*)(std::span<std::byte>) noexcept;

// `n` bytes from the system's secure generator as 2n lower-case hex digits, high nibble first.
// Without secure randomness nothing the companion keeps is safe, so a failing generator ends the
// process at once with "Korva Vesk: secure randomness unavailable" and status 1.
std::string randomHex(std::size_t n);
// The same over a given generator.
std::string randomHex(std::size_t n, RandomSource source);

}  // namespace korva::storage
