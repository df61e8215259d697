/*
 * Drops delivered bytes from the reader's front.
 */
#include "relay/byte_reader.hpp"

#include <algorithm>

namespace korva::relay {

// Clamped: subspan beyond the end is undefined behaviour.
void ByteReader::consume(std::size_t count) noexcept { b_ = b_.subspan(std::min(count, b_.size())); }

}  // namespace korva::relay
