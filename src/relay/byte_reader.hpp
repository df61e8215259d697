#pragma once
// A reader over one piece read from the relay: hands the bytes out from the front until none are
// left, then reports the end of the stream.
#include <cstddef>
#include <span>

namespace korva::relay {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::byte> payload) : b_(payload) {}

  // The bytes not yet delivered, for a writer that takes them without a copy; consume() drops them.
  std::span<const std::byte> remaining() const noexcept { return b_; }
  void consume(std::size_t count) noexcept;
  bool exhausted() const noexcept { return b_.empty(); }

 private:
  std::span<const std::byte> b_;
};

}  // namespace korva::relay
