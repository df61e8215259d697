#include "relay/byte_reader.hpp"

#include <algorithm>

namespace korva::relay {

std::size_t ByteReader::read(std::span<std::byte> destination) {
  std::size_t count = std::min(destination.size(), b_.size());
  std::copy_n(b_.begin(), count, destination.begin());
  consume(count);
  return count;
}

void ByteReader::consume(std::size_t count) noexcept { b_ = b_.subspan(std::min(count, b_.size())); }

}  // namespace korva::relay
