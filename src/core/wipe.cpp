#include "core/wipe.hpp"

#include <cstring>

namespace korva {
namespace {

void wipeMemory(void* data, std::size_t size) noexcept {
  if (size == 0) return;
  std::memset(data, 0, size);
  // The compiler must assume the zeroed memory is read here, so the stores above stay.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace

void wipe(std::span<std::uint8_t> bytes) noexcept { wipeMemory(bytes.data(), bytes.size()); }

void wipe(std::string& text) noexcept {
  wipeMemory(text.data(), text.capacity());
  text.clear();
}

void wipe(std::vector<std::uint8_t>& bytes) noexcept {
  wipeMemory(bytes.data(), bytes.capacity());
  bytes.clear();
}

}  // namespace korva
