/*
 * Checks base58Encode and base58Decode against fixed pairs in both directions, once with the
 * default alphabet and once with the Flickr one passed as a second argument. Undecodable text must
 * give kInvalidBase58.
 */
#include <gtest/gtest.h>

#include "bytes_of.hpp"
#include "encoding/base58.hpp"

namespace korva::encoding {
namespace {

using testing::hexBytes;
using testing::textBytes;

TEST(Base58, RoundTripsAndKeepsLeadingZeros) {
  struct Case {
    Bytes bytes;
    std::string text;
  };
  // A leading zero byte has no weight in the number, so each is written as its own "1"; 00 00 01
  // becomes "112". 0x39 is 57, the highest single digit "z", and 0x3a is 58, which carries to
  // "21".
  const Case cases[] = {
      {{}, ""},
      {{0x00}, "1"},
      {{0x00, 0x00}, "11"},
      {{0x00, 0x00, 0x01}, "112"},
      {{0x39}, "z"},
      {{0x3a}, "21"},
      {textBytes("hello world"), "StV1DL6CwTryKyV"},
      {textBytes(std::string_view("\0\0yes mani !", 12)), "117paNL19xttacUY"},
      {hexBytes("00240801122021461057488488a71904b932b8bd22d95c4148879d81ff51517e259c0474acae"),
       "12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base58Encode(c.bytes), c.text);
    auto decoded = base58Decode(c.text);
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Base58, FlickrAlphabetSwapsTheLetterCases) {
  EXPECT_EQ(base58Encode(textBytes("hello world"), kBase58Flickr), "rTu1dk6cWsRYjYu");
  auto decoded = base58Decode("rTu1dk6cWsRYjYu", kBase58Flickr);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, textBytes("hello world"));
}

// One bad character anywhere spoils the text, be it a space, a trailing line break or a non-ASCII
// letter.
TEST(Base58, RefusesCharactersOutsideTheAlphabet) {
  // 0, O, I and l are left out of the alphabet because they are easily confused.
  for (std::string_view text : {"0", "O", "I", "l", "1l", "St V1", "StV1\n", "+", "\xc3\xa9"}) {
    SCOPED_TRACE(text);
    auto decoded = base58Decode(text);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), kInvalidBase58);
  }
}

}  // namespace
}  // namespace korva::encoding
