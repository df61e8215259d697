#pragma once
// Overwrites secret bytes before their memory is released or reused, in a way the optimiser may not
// drop as a dead store.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korva {

void wipe(std::span<std::uint8_t> bytes) noexcept;
// The whole capacity, since a string or vector that shrank still holds its old bytes behind its end.
// Either is left empty, its capacity kept.
void wipe(std::string& text) noexcept;
void wipe(std::vector<std::uint8_t>& bytes) noexcept;

}  // namespace korva
