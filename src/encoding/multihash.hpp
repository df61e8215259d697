#pragma once
// A multihash: the hash function's code as a varint, the digest length as a varint, then exactly that
// many digest bytes. A peer identifier is one of these.
#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "core/bytes.hpp"

namespace korva::encoding {

inline constexpr std::string_view kInvalidMultihash = "invalid multihash";

// The digest is the content itself; peer identifiers of short public keys use it.
inline constexpr std::uint64_t kIdentityHash = 0x00;
inline constexpr std::uint64_t kSha2_256Hash = 0x12;

struct Multihash {
  std::uint64_t code = 0;
  Bytes digest;

  bool operator==(const Multihash&) const = default;
};

// `bytes` must hold one multihash and nothing after it.
Result<Multihash> readMultihash(ByteView bytes);

Bytes encodeMultihash(const Multihash& hash);

}  // namespace korva::encoding
