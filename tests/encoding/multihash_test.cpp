/*
 * Checks readMultihash, which reads a varint code, a varint length and then a digest that must
 * fill the rest of the input exactly. Accepted bytes are also encoded again with encodeMultihash
 * and must come back unchanged.
 */
#include <gtest/gtest.h>

#include "bytes_of.hpp"
#include "encoding/multihash.hpp"
#include "encoding/varint.hpp"

namespace korva::encoding {
namespace {

using testing::hexBytes;
using testing::kDigest;


TEST(Multihash, ReadsCodeLengthAndExactlyThatManyDigestBytes) {
  struct Case {
    const char* name;
    Bytes bytes;
    Multihash want;
  };
  // b2 20 is a two-byte code: 0x32 plus 0x20 shifted left by 7 gives 0x1032. It shows that a code
  // without a named constant is read too.
  const Case cases[] = {
      {"sha2-256", hexBytes("1220" + kDigest), {kSha2_256Hash, hexBytes(kDigest)}},
      {"identity of an ed25519 key",
       hexBytes("002408011220" + kDigest),
       {kIdentityHash, hexBytes("08011220" + kDigest)}},
      {"empty digest", {0x00, 0x00}, {kIdentityHash, {}}},
      {"two-byte code", hexBytes("b22002abcd"), {0x1032, {0xab, 0xcd}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = readMultihash(c.bytes);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
    // Holds for every accepted input only because non-minimal varints are refused.
    EXPECT_EQ(encodeMultihash(*got), c.bytes);
  }
}

TEST(Multihash, RefusesIllFormedBytes) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string_view want;
  };
  // The error tells which step failed: kInvalidVarint for a code or length that is missing or
  // longer than needed (92 00 for 0x12, a0 00 for 0x20), kInvalidMultihash when the digest does
  // not match its length. The huge length must be compared with what is left without overflowing.
  const Case cases[] = {
      {"empty", {}, kInvalidVarint},
      {"code only", {0x12}, kInvalidVarint},
      {"digest one byte short", hexBytes("1220" + kDigest.substr(2)), kInvalidMultihash},
      {"one byte after the digest", hexBytes("1220" + kDigest + "00"), kInvalidMultihash},
      {"length beyond the input", hexBytes("12ffffffffffffffff7f00"), kInvalidMultihash},
      {"non-minimal code", hexBytes("92002000"), kInvalidVarint},
      {"non-minimal length", hexBytes("12a000" + kDigest), kInvalidVarint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = readMultihash(c.bytes);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.want);
  }
}

}  // namespace
}  // namespace korva::encoding
