#pragma once
// Content identifiers. Version 1 is the varint 1, the content type as a multicodec varint and a
// multihash. Version 0 predates the version field: a bare 34-byte sha2-256 multihash, implicitly of
// content type dag-pb.
#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "core/bytes.hpp"
#include "encoding/multihash.hpp"

namespace korva::encoding {

inline constexpr std::string_view kInvalidCid = "invalid content identifier";

inline constexpr std::uint64_t kDagPbCodec = 0x70;
// A peer's public-key identifier.
inline constexpr std::uint64_t kLibp2pKeyCodec = 0x72;

struct Cid {
  std::uint64_t version = 0;
  std::uint64_t contentType = 0;
  Multihash hash;

  bool operator==(const Cid&) const = default;
};

// The binary form; every byte must belong to the identifier.
Result<Cid> readCid(ByteView bytes);

// The text form: 46 characters beginning with "Qm" are a version 0 identifier in base58; anything
// else is multibase text of the binary form.
Result<Cid> parseCid(std::string_view text);

}  // namespace korva::encoding
