#pragma once
// Byte strings as the encodings and the cryptographic primitives pass them around.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace korva {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The bytes of a text, without copying.
inline ByteView bytesOf(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace korva
