#pragma once
#include <array>
#include <cstdint>

#include "core/bytes.hpp"

namespace korva::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(ByteView data);

}  // namespace korva::crypto
