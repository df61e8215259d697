/*
 * Checks hexEncode and hexDecode: output is lower case, while input may mix cases but must be
 * pairs of digits and nothing else.
 */
#include <gtest/gtest.h>

#include "encoding/hex.hpp"

namespace korva::encoding {
namespace {

TEST(Hex, EncodesInLowerCase) {
  EXPECT_EQ(hexEncode(Bytes{}), "");
  EXPECT_EQ(hexEncode(Bytes{0x00, 0xff, 0x1a, 0xB0}), "00ff1ab0");
}

TEST(Hex, DecodesEvenDigitsOfEitherCaseOnly) {
  struct Case {
    std::string text;
    std::optional<Bytes> want;
  };
  // An absent `want` means refusal, unlike the empty Bytes that "" decodes to. The last text gives
  // its length so that the NUL stays in it; otherwise it would be just another odd-length case.
  const Case cases[] = {
      {"", Bytes{}},
      {"00ff1a", Bytes{0x00, 0xff, 0x1a}},
      {"00FF1A", Bytes{0x00, 0xff, 0x1a}},
      {"aBcD", Bytes{0xab, 0xcd}},
      {"abc", std::nullopt},
      {"0x00", std::nullopt},
      {"0g", std::nullopt},
      {" 00", std::nullopt},
      {"00\n", std::nullopt},
      {std::string("0\0", 2), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = hexDecode(c.text);
    if (!c.want) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), kInvalidHex);
      continue;
    }
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, *c.want);
  }
}

}  // namespace
}  // namespace korva::encoding
