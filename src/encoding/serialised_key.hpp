#pragma once
// A serialised peer key in the Protocol Buffers wire form: field 1 (varint) the key type, field 2
// (length-delimited) the key data. Both fields are required, as in the proto2 message peers exchange.
#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "core/bytes.hpp"

namespace korva::encoding {

inline constexpr std::string_view kInvalidSerialisedKey = "invalid serialised key";

// Values outside the enumeration are kept as read, so that the caller can refuse them by type.
enum class KeyType : std::uint64_t { rsa = 0, ed25519 = 1, secp256k1 = 2, ecdsa = 3 };

struct SerialisedKey {
  KeyType type = KeyType::rsa;
  Bytes data;

  bool operator==(const SerialisedKey&) const = default;
};

// Field 1 then field 2, each once: the form every peer writes, and so the bytes a peer id hashes.
Bytes encodeSerialisedKey(const SerialisedKey& key);

// Reads the fields in any order; a repeated field overrides the earlier one and unknown fields of a
// known wire type are skipped, as protobuf parsers do.
Result<SerialisedKey> decodeSerialisedKey(ByteView bytes);

}  // namespace korva::encoding
