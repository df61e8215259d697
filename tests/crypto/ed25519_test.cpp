/*
 * Checks Ed25519 key derivation, signing and verification against fixed vectors and against each
 * other. The vectors are kept as hex text, which is decoded to bytes for the calls, while results
 * are encoded back to hex for the comparison. The second vector also supplies the one valid
 * signature from which the refusal cases are made, by changing the message, the key or the
 * signature.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/ed25519.hpp"
#include "encoding/hex.hpp"

namespace korva::crypto {
namespace {

// N counts bytes, so fixed<32> takes 64 hex digits. The text must hold at least that many, because
// copy_n reads N bytes whatever the decoded size is; digits beyond them are dropped.
template <std::size_t N>
std::array<std::uint8_t, N> fixed(std::string_view hex) {
  auto bytes = encoding::hexDecode(hex).value();
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin(), N, out.begin());
  return out;
}

// The first two test vectors of RFC 8032, section 7.1.
struct Vector {
  std::string seed;
  std::string publicKey;
  std::string message;
  std::string signature;
};
const Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
};

TEST(Ed25519, MatchesTheRfc8032Vectors) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.seed);
    const auto seed = fixed<32>(v.seed);
    const Bytes message = encoding::hexDecode(v.message).value();

    auto pair = ed25519KeyPair(seed);
    ASSERT_TRUE(pair) << pair.error().text();
    EXPECT_EQ(pair->seed, seed);
    EXPECT_EQ(encoding::hexEncode(pair->publicKey), v.publicKey);
    // The key derived from the seed alone has to agree with the one in the pair, so that the two
    // ways to a public key cannot drift apart.
    auto publicKey = ed25519PublicKey(seed);
    ASSERT_TRUE(publicKey);
    EXPECT_EQ(*publicKey, pair->publicKey);

    auto signature = ed25519Sign(seed, message);
    ASSERT_TRUE(signature) << signature.error().text();
    EXPECT_EQ(encoding::hexEncode(*signature), v.signature);
    EXPECT_TRUE(ed25519Verify(pair->publicKey, message, *signature));
  }
}

// Ed25519 derives its nonce from the key and the message instead of drawing a random one, so equal
// input must give equal bytes.
TEST(Ed25519, SigningIsDeterministic) {
  const auto seed = fixed<32>(kVectors[0].seed);
  auto first = ed25519Sign(seed, bytesOf("korva heartbeat"));
  auto second = ed25519Sign(seed, bytesOf("korva heartbeat"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
}

TEST(Ed25519, VerificationRefusesAnyChange) {
  const auto publicKey = fixed<32>(kVectors[1].publicKey);
  const auto otherKey = fixed<32>(kVectors[0].publicKey);
  const Bytes message{0x72};
  const auto signature = fixed<64>(kVectors[1].signature);
  auto flipped = signature;
  // A signature is R in bytes 0 to 31 followed by S in bytes 32 to 63, so byte 10 changes R alone
  // and byte 40, below, S alone.
  flipped[10] ^= 0x01;
  auto flippedS = signature;
  flippedS[40] ^= 0x01;

  struct Case {
    const char* name;
    Ed25519PublicKey key;
    Bytes message;
    Ed25519Signature signature;
    bool valid;
  };
  const Case cases[] = {
      {"unchanged", publicKey, message, signature, true},
      {"other message", publicKey, {0x73}, signature, false},
      {"longer message", publicKey, {0x72, 0x00}, signature, false},
      {"other key", otherKey, message, signature, false},
      {"changed R", publicKey, message, flipped, false},
      {"changed S", publicKey, message, flippedS, false},
      {"all-zero signature", publicKey, message, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ed25519Verify(c.key, c.message, c.signature), c.valid);
  }
}

}  // namespace
}  // namespace korva::crypto
