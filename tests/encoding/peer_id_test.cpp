/*
 * Checks parsePeerId, which accepts a peer's name either as a bare base58 multihash or as a
 * multibase CID whose content type is libp2p-key. Both forms must come down to the same Multihash,
 * so that one peer compares equal however its name was written. Whatever is wrong, be it the base,
 * the CID, the multihash or the content type, the caller sees the single error kInvalidPeerId.
 */
#include <gtest/gtest.h>

#include "bytes_of.hpp"
#include "encoding/peer_id.hpp"

namespace korva::encoding {
namespace {

using testing::hexBytes;
using testing::kDigest;


TEST(PeerId, ReadsLegacyAndCidForms) {
  // The digest here is a whole serialised key: 08 01 for the type, 12 20 for 32 bytes of data,
  // then the key.
  const Multihash ed25519{kIdentityHash, hexBytes("08011220" + kDigest)};
  const Multihash sha{kSha2_256Hash, hexBytes(kDigest)};
  struct Case {
    const char* form;
    std::string text;
    Multihash want;
  };
  // The legacy forms can be told by their start: an identity multihash begins with a zero byte,
  // which base58 writes as "1", and a sha2-256 one begins with 12 20, which comes out as "Qm". The
  // CID forms start with a multibase prefix instead.
  const Case cases[] = {
      {"base58 identity multihash", "12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR", ed25519},
      {"base58 sha2-256 multihash", "QmQaY8Q6ZpD5w1BD9LMCKpKgDiNFR7nEENdbaiTmPVMY8V", sha},
      {"libp2p-key CID in base32", "bafzaajaiaejcaikgcblurbeiu4mqjojsxc6sfwk4ifeiphmb75ivc7rftqchjlfo", ed25519},
      {"libp2p-key CID in base36", "k51qzi5uqu5dh0g043t2qucmnpz32rnoakvsp03dcxv0ffr6utkxmrscgz3qni", ed25519},
      {"libp2p-key CID in base32padupper", "CAFZAAJAIAEJCAIKGCBLURBEIU4MQJOJSXC6SFWK4IFEIPHMB75IVC7RFTQCHJLFO",
       ed25519},
      {"libp2p-key CID of a sha2-256 multihash", "bafzbeibbiyifoseerctrsbfzgk4l2iwzlraurb45qh7vcul6ewoai5fmvy", sha},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    auto got = parsePeerId(c.text);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(PeerId, RefusesWhatDoesNotNameAPeer) {
  struct Case {
    const char* why;
    std::string text;
  };
  // Several of these are well formed one layer down. The dag-pb, raw and version 0 texts are
  // accepted by parseCid in the CID test, and are refused here because their content type is not
  // libp2p-key. The text behind "z" in the last case is a valid legacy identifier, but a multibase
  // prefix must lead to a CID. A lone "1" is one zero byte, a multihash code with no length after
  // it.
  const Case cases[] = {
      {"empty", ""},
      {"identity multihash one byte short", "1GsNUph9PwWTkmBZdBqwFZ5X3M6Jy6LZeXAn9Yyz4qTYQ9AypX"},
      {"identity multihash with a byte after it", "16L9G1aFqoMPEDkmjsmmeanxoxeH4gb7mhkBRvVWzsnpkugcsK5Sw"},
      {"identity multihash with a non-minimal length", "1RG6UHvYskbBnh6o4vnayafCsstCVVXhSXDkz3zAvmZwNN7NiayzD"},
      {"sha2-256 multihash one byte short", "QmhorVttKR18fmkHvkaNW7Wu2Eck4SXSJU7eY3KgpFsVNm"},
      {"sha2-256 multihash with a byte after it", "Qm7MDkuJpDR3CEc8Mv829X8TRC7kmo32AH9YdPbqxiqatD"},
      {"a lone 1", "1"},
      {"a bare Qm", "Qm"},
      {"not base58", "12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nn0"},
      {"line break after it", "12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR\n"},
      {"CID of content type dag-pb", "bafyaajaiaejcaikgcblurbeiu4mqjojsxc6sfwk4ifeiphmb75ivc7rftqchjlfo"},
      {"CID of content type raw", "bafkqajaiaejcaikgcblurbeiu4mqjojsxc6sfwk4ifeiphmb75ivc7rftqchjlfo"},
      {"version 0 CID in multibase", "zQmQaY8Q6ZpD5w1BD9LMCKpKgDiNFR7nEENdbaiTmPVMY8V"},
      {"CID with a non-minimal content type", "bahzaaabebaareibbiyifoseerctrsbfzgk4l2iwzlraurb45qh7vcul6ewoai5fmvy"},
      {"CID with a byte after its multihash", "bafzaajaiaejcaikgcblurbeiu4mqjojsxc6sfwk4ifeiphmb75ivc7rftqchjlfoaa"},
      {"CID with a truncated multihash", "bafzaajaiaejcaikgcblurbeiu4mqjojsxc6sfwk4ifeiphmb75ivc7rftqchjla"},
      {"CID of version 2", "bajzaajaiaejcaikgcblurbeiu4mqjojsxc6sfwk4ifeiphmb75ivc7rftqchjlfo"},
      {"base32 CID in upper case under the lower-case prefix",
       "bAFZAAJAIAEJCAIKGCBLURBEIU4MQJOJSXC6SFWK4IFEIPHMB75IVC7RFTQCHJLFO"},
      {"a bare multihash in multibase", "z12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto got = parsePeerId(c.text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), kInvalidPeerId);
  }
}

}  // namespace
}  // namespace korva::encoding
