/*
 * Checks the protobuf message that wraps a public key: field 1 is the key type, field 2 the key
 * bytes. Writing has one fixed form, because a peer identifier is made from those exact bytes,
 * while reading takes what a protobuf parser would, such as fields in any order, repeated or
 * unknown. Both fields must still be present, and any damage gives kInvalidSerialisedKey.
 */
#include <gtest/gtest.h>

#include "bytes_of.hpp"
#include "encoding/base58.hpp"
#include "encoding/multihash.hpp"
#include "encoding/serialised_key.hpp"

namespace korva::encoding {
namespace {

using testing::hexBytes;

// The same 32 bytes as kDigest, so the identifier below is the one that the base58, CID and peer
// tests use.
const std::string kPublic = "21461057488488a71904b932b8bd22d95c4148879d81ff51517e259c0474acae";

TEST(SerialisedKey, AnEd25519PublicKeyGivesItsPeerIdentifier) {
  const Bytes serialised = encodeSerialisedKey({KeyType::ed25519, hexBytes(kPublic)});
  EXPECT_EQ(serialised, hexBytes("08011220" + kPublic));
  // The 36 serialised bytes are embedded rather than hashed, which puts 00 24 in front of them.
  const Bytes peer = encodeMultihash({kIdentityHash, serialised});
  EXPECT_EQ(base58Encode(peer), "12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR");
}

// Protobuf writers commonly leave out a field that holds its default, but here 08 00 and 12 00 are
// written all the same; the decoder refuses a message that lacks either field.
TEST(SerialisedKey, EncodesTheTypeEvenWhenZero) {
  EXPECT_EQ(encodeSerialisedKey({KeyType::rsa, {0xaa}}), hexBytes("08001201aa"));
  EXPECT_EQ(encodeSerialisedKey({KeyType::ed25519, {}}), hexBytes("08011200"));
}

TEST(SerialisedKey, ReadsTheWireFormAsProtobufDoes) {
  struct Case {
    const char* name;
    std::string hex;
    SerialisedKey want;
  };
  // The literals are split at field borders. A tag is the field number times 8 plus the wire type,
  // so 18, 22, 29 and 2d are fields 3, 4, 5 and 5, to be skipped by the size their wire type
  // implies. f8 ff ff ff 0f is field 2^29-1 as a varint. Unlike in a multihash, padded varints
  // such as 88 00 for 8 are accepted, and an unknown type number is kept as it is.
  const Case cases[] = {
      {"canonical", "08011220" + kPublic, {KeyType::ed25519, hexBytes(kPublic)}},
      {"data before type", "1220" + kPublic + "0801", {KeyType::ed25519, hexBytes(kPublic)}},
      {"secp256k1", "08021201aa", {KeyType::secp256k1, {0xaa}}},
      {"type outside the enumeration", "08071201aa", {KeyType{7}, {0xaa}}},
      {"repeated type: the last counts", "0802120100" "0801", {KeyType::ed25519, {0x00}}},
      {"repeated data: the last counts", "08011201aa" "1202bbcc", {KeyType::ed25519, {0xbb, 0xcc}}},
      {"empty data", "08011200", {KeyType::ed25519, {}}},
      {"unknown varint field", "0801" "1801" "1201aa", {KeyType::ed25519, {0xaa}}},
      {"unknown length-delimited field", "0801" "2203010203" "1201aa", {KeyType::ed25519, {0xaa}}},
      {"unknown fixed64 field", "0801" "290102030405060708" "1201aa", {KeyType::ed25519, {0xaa}}},
      {"unknown fixed32 field", "0801" "2d01020304" "1201aa", {KeyType::ed25519, {0xaa}}},
      {"redundant varint groups", "8800" "8100" "1201aa", {KeyType::ed25519, {0xaa}}},
      {"largest field number", "f8ffffff0f00" "0801" "1201aa", {KeyType::ed25519, {0xaa}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decodeSerialisedKey(hexBytes(c.hex));
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(SerialisedKey, RefusesTruncatedAndIllFormedInput) {
  struct Case {
    const char* name;
    std::string hex;
  };
  // Many cases put the damage next to a complete key, 08 01 12 01 aa, so that the refusal cannot
  // come from a missing field. Ten varint bytes carry 70 bits, so the tenth may add only bit 63;
  // 02 there would set bit 64. Fields 1 and 2 with a wrong wire type (0a, 10) are refused rather
  // than skipped as unknown, and so are groups (1b, 1c) and wire types 6 and 7.
  const Case cases[] = {
      {"empty", ""},
      {"no data", "0801"},
      {"no type", "1201aa"},
      {"data shorter than its length", "08011220" + kPublic.substr(2)},
      {"data length beyond the input", "08011280808080808080808001aa"},
      {"no data length", "080112"},
      {"tag cut inside its varint", "0801" "1201aa" "88"},
      {"truncated type", "08"},
      {"type cut inside its varint", "0881"},
      {"varint longer than ten bytes", "08ffffffffffffffffffff011201aa"},
      {"varint beyond 64 bits", "08ffffffffffffffffff021201aa"},
      {"type as length-delimited", "08011201aa" "0a0101"},
      {"data as varint", "08011201aa" "1001"},
      {"field number 0", "0001" "08011201aa"},
      {"field number beyond 2^29-1", "f8ffffff1f00" "08011201aa"},
      {"start group", "0801" "1b" "1201aa"},
      {"end group", "0801" "1c" "1201aa"},
      {"wire type 6", "0801" "1e00" "1201aa"},
      {"wire type 7", "0801" "1f00" "1201aa"},
      {"truncated fixed64", "08011201aa" "2901020304050607"},
      {"truncated fixed32", "08011201aa" "2d010203"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decodeSerialisedKey(hexBytes(c.hex));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), kInvalidSerialisedKey);
  }
}

}  // namespace
}  // namespace korva::encoding
