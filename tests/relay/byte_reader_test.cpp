#include "relay/byte_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korva::relay {
namespace {

std::span<const std::byte> bytes(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }

// As the downlink uses it: a writer takes what it can of the bytes left, and that much is dropped.
TEST(ByteReader, HandsOutThePayloadInOrderThenEnds) {
  struct Case {
    const char* payload;
    std::vector<std::size_t> writes;  // how much each write takes at most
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
    for (std::size_t i = 0; i < test.writes.size(); ++i) {
      auto left = reader.remaining();
      std::size_t count = std::min(test.writes[i], left.size());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(left.data()), count), test.want[i]);
      reader.consume(count);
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
  EXPECT_TRUE(reader.remaining().empty());
}

}  // namespace
}  // namespace korva::relay
