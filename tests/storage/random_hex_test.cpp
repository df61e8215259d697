/*
 * Checks randomHex, with its default source for length and alphabet, and with fixed sources for
 * digit order and failure.
 */
#include "storage/random_hex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace korva::storage {
namespace {

TEST(RandomHex, TwoLowerCaseDigitsPerByte) {
  for (const std::size_t n : {0, 1, 12, 32}) {
    SCOPED_TRACE(n);
    const std::string text = randomHex(n);
    EXPECT_EQ(text.size(), 2 * n);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
  }
  // Two draws of 12 random bytes agree by chance once in 2^96.
  EXPECT_NE(randomHex(12), randomHex(12));
}

TEST(RandomHex, HighNibbleFirst) {
  const RandomSource fixed = [](std::span<std::byte> out) noexcept {
    constexpr unsigned char kBytes[] = {0x0f, 0xa0, 0x5c, 0xff, 0x00};
    // The smaller size bounds the copy on both sides. Byte 0x0f must come out as "0f", not "f0".
    std::memcpy(out.data(), kBytes, std::min(out.size(), sizeof kBytes));
    return true;
  };
  EXPECT_EQ(randomHex(5, fixed), "0fa05cff00");
}

TEST(RandomHexDeathTest, AFailingGeneratorEndsTheProcess) {
  const RandomSource failing = [](std::span<std::byte>) noexcept { return false; };
  // The call runs in a child process, whose exit code and error output are matched.
  EXPECT_EXIT(randomHex(12, failing), ::testing::ExitedWithCode(1), "^Korva Vesk: secure randomness unavailable\n$");
}

}  // namespace
}  // namespace korva::storage
