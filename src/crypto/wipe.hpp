#pragma once
// Overwrites secret bytes before their memory is released, in a way the optimiser may not drop as a
// dead store.
#include <cstdint>
#include <span>
#include <string>

namespace korva::crypto {

void wipe(std::span<std::uint8_t> bytes) noexcept;
void wipe(std::string& text) noexcept;

}  // namespace korva::crypto
