/*
 * Checks the two entrances to a content identifier: parseCid for text and readCid for raw bytes.
 * Accepted texts are compared as a whole Cid of version, content type and multihash, so the same
 * identifier written in several bases must give equal values. The byte cases are built by damaging
 * a good identifier in one place.
 */
#include <gtest/gtest.h>

#include "bytes_of.hpp"
#include "encoding/cid.hpp"

namespace korva::encoding {
namespace {

using testing::hexBytes;
using testing::kDigest;

// The identity multihash of a serialised Ed25519 public key.
const std::string kPeerHash = "002408011220" + kDigest;

TEST(Cid, ParsesVersionContentTypeAndMultihash) {
  // The identity multihash carries the 36-byte serialised key itself, 4 bytes of header and 32 of
  // key, where the sha2-256 one carries a bare 32-byte digest.
  const Multihash peer{kIdentityHash, hexBytes("08011220" + kDigest)};
  const Multihash sha{kSha2_256Hash, hexBytes(kDigest)};
  struct Case {
    std::string text;
    Cid want;
  };
  // The form under "C", a padded base, shows no "=": 1 version byte, 1 content type byte and a
  // 38-byte multihash make 40 bytes, exactly 64 base32 characters.
  const Case cases[] = {
      {"bafzaajaiaejcaikgcblurbeiu4mqjojsxc6sfwk4ifeiphmb75ivc7rftqchjlfo", {1, kLibp2pKeyCodec, peer}},
      {"k51qzi5uqu5dh0g043t2qucmnpz32rnoakvsp03dcxv0ffr6utkxmrscgz3qni", {1, kLibp2pKeyCodec, peer}},
      {"CAFZAAJAIAEJCAIKGCBLURBEIU4MQJOJSXC6SFWK4IFEIPHMB75IVC7RFTQCHJLFO", {1, kLibp2pKeyCodec, peer}},
      {"bafyaajaiaejcaikgcblurbeiu4mqjojsxc6sfwk4ifeiphmb75ivc7rftqchjlfo", {1, kDagPbCodec, peer}},
      {"bafkqajaiaejcaikgcblurbeiu4mqjojsxc6sfwk4ifeiphmb75ivc7rftqchjlfo", {1, 0x55, peer}},
      {"bafzbeibbiyifoseerctrsbfzgk4l2iwzlraurb45qh7vcul6ewoai5fmvy", {1, kLibp2pKeyCodec, sha}},
      // Version 0: bare base58 text, or its 34 bytes in any multibase.
      {"QmQaY8Q6ZpD5w1BD9LMCKpKgDiNFR7nEENdbaiTmPVMY8V", {0, kDagPbCodec, sha}},
      {"zQmQaY8Q6ZpD5w1BD9LMCKpKgDiNFR7nEENdbaiTmPVMY8V", {0, kDagPbCodec, sha}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parseCid(c.text);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(Cid, EveryByteMustBelongToTheIdentifier) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Version 0 has no version byte and is known by 12 20 and a total of 34 bytes, hence the 33 and
  // 35 byte cases. 81 00 and f2 00 are 1 and 0x72 spread over two varint bytes; accepting them
  // would give one identifier several spellings.
  const Case cases[] = {
      {"empty", {}},
      {"version 2", hexBytes("0272" + kPeerHash)},
      {"explicit version 0", hexBytes("0072" + kPeerHash)},
      {"non-minimal version", hexBytes("810072" + kPeerHash)},
      {"non-minimal content type", hexBytes("01f200" + kPeerHash)},
      {"no multihash", hexBytes("0172")},
      {"truncated multihash", hexBytes("0172" + kPeerHash.substr(0, kPeerHash.size() - 2))},
      {"byte after the multihash", hexBytes("0172" + kPeerHash + "00")},
      {"35 bytes that begin like version 0", hexBytes("1220" + kDigest + "00")},
      {"33 bytes that begin like version 0", hexBytes("1220" + kDigest.substr(2))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(readCid(c.bytes));
  }
}

TEST(Cid, RefusesTextThatIsNotAnIdentifier) {
  const char* cases[] = {
      "",
      "Qm",
      "QmQaY8Q6ZpD5w1BD9LMCKpKgDiNFR7nEENdbaiTmPVMY8",  // 45 characters: not version 0, and no multibase
      "bajzaajaiaejcaikgcblurbeiu4mqjojsxc6sfwk4ifeiphmb75ivc7rftqchjlfo",  // version 2
      "z12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR",              // a bare multihash
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseCid(text));
  }
}

}  // namespace
}  // namespace korva::encoding
