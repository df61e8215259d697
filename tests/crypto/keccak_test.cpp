#include <gtest/gtest.h>

#include "crypto/keccak.hpp"
#include "encoding/hex.hpp"

namespace korva::crypto {
namespace {

// Bytes 0, 1, 2, ... wrapping at 251, so that no block repeats another.
Bytes counting(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i % 251);
  return out;
}

TEST(Keccak256, MatchesThePreStandardDigests) {
  // The counting inputs' digests come from an independent Keccak implementation. 135 bytes puts
  // both padding bits in one byte, 136 needs a block of padding alone, the rest span blocks.
  struct Case {
    const char* name;
    Bytes input;
    std::string digest;
  };
  const Case cases[] = {
      {"empty", {}, "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
      {"abc", {'a', 'b', 'c'}, "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
      {"135 bytes", counting(135), "cbdfd9dee5faad3818d6b06f95a219fd290b0e1706f6a82e5a595b9ce9faca62"},
      {"136 bytes", counting(136), "7ce759f1ab7f9ce437719970c26b0a66ff11fe3e38e17df89cf5d29c7d7f807e"},
      {"137 bytes", counting(137), "ac73d4fae68b8453f764007c1a20ce95994187861f0c3227a3a8e99a73a3b1db"},
      {"200 bytes", counting(200), "bfb0aa97863e797943cf7c33bb7e880bb4543f3d2703c0923c6901c2af57b890"},
      {"272 bytes", counting(272), "8e2476e65823b24d96ebe239f2c1534cdf763e689e2410c3b1cb0c74e6177bfc"},
      {"1000 bytes", counting(1000), "af692982e84a5a9688359025660a7857cd28ee7c8d867cfa1677baf2e6d1f63b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encoding::hexEncode(keccak256(c.input)), c.digest);
  }
}

TEST(Keccak256, IsNotSha3) {
  // SHA3-256 of the empty input; the standard's padding differs from Keccak's.
  EXPECT_NE(encoding::hexEncode(keccak256({})), "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
}

}  // namespace
}  // namespace korva::crypto
