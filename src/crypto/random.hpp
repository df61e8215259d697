#pragma once
#include <cstddef>
#include <span>

namespace korva::crypto {

// Fills `out` from the system's cryptographically secure generator; false when the generator fails.
[[nodiscard]] bool randomBytes(std::span<std::byte> out) noexcept;

}  // namespace korva::crypto
