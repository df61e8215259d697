#pragma once
#include <cstddef>
#include <span>
#include <string_view>

namespace korva::crypto {

inline constexpr std::string_view kRandomnessUnavailable = "secure randomness unavailable";

// Fills `out` from the system's cryptographically secure generator; false when the generator fails.
[[nodiscard]] bool randomBytes(std::span<std::byte> out) noexcept;

// Without secure randomness nothing the companion keeps is safe, so a failing generator ends the
// process at once with "Korva Vesk: secure randomness unavailable" and status 1.
[[noreturn]] void randomnessUnavailable() noexcept;

}  // namespace korva::crypto
