/*
 * Hashes three short texts with sha256 and compares the hex form of each digest with its published
 * value.
 */
#include <gtest/gtest.h>

#include "crypto/sha256.hpp"
#include "encoding/hex.hpp"

namespace korva::crypto {
namespace {

TEST(Sha256, MatchesPublishedDigests) {
  struct Case {
    std::string input;
    std::string digest;
  };
  // The third text is 56 bytes long: with the padding byte and the 8-byte length it comes to 65,
  // one more than a block holds, so it takes a second block.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(encoding::hexEncode(sha256(bytesOf(c.input)).value()), c.digest);
  }
}

}  // namespace
}  // namespace korva::crypto
