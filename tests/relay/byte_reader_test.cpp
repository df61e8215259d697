#include "relay/byte_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace korva::relay {
namespace {

std::span<const std::byte> bytes(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }

TEST(ByteReader, HandsOutThePayloadInOrderThenEnds) {
  struct Case {
    const char* payload;
    std::vector<std::size_t> reads;  // destination sizes
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"abcdef", {4, 4, 4}, {"abcd", "ef", ""}},
      {"abc", {3, 1}, {"abc", ""}},
      {"", {8}, {""}},
      {"abc", {0, 5}, {"", "abc"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.payload);
    ByteReader reader(bytes(test.payload));
    for (std::size_t i = 0; i < test.reads.size(); ++i) {
      std::vector<std::byte> destination(test.reads[i]);
      std::size_t count = reader.read(destination);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(destination.data()), count), test.want[i]);
    }
    EXPECT_TRUE(reader.exhausted());
  }
}

TEST(ByteReader, ConsumeDropsFromTheFrontAndNeverPastTheEnd) {
  ByteReader reader(bytes("abcdef"));
  reader.consume(2);
  ASSERT_EQ(reader.remaining().size(), 4u);
  EXPECT_EQ(static_cast<char>(reader.remaining()[0]), 'c');
  reader.consume(100);
  EXPECT_TRUE(reader.exhausted());
  std::array<std::byte, 4> destination{};
  EXPECT_EQ(reader.read(destination), 0u);
}

}  // namespace
}  // namespace korva::relay
