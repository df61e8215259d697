#pragma once
#include <array>
#include <cstdint>

#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace korva::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kSha256Unavailable = "sha-256 unavailable";

// Fails only when the library cannot allocate or its default provider is missing: a broken
// installation, reported as an error rather than thrown on a thread that could not catch it.
Result<Sha256Digest> sha256(ByteView data);

}  // namespace korva::crypto
