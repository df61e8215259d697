/*
 * Runs one table of strings through the hash, key and address matchers and checks which of the
 * three accepts each one.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/patterns.hpp"

namespace korva {
namespace {

const std::string kKey(64, 'a');

TEST(Patterns, MatchTheWholeText) {
  struct Case {
    std::string text;
    bool hash, key, address;
  };
  const Case cases[] = {
      {"0x" + kKey, true, false, false},
      {kKey, false, true, false},
      {"0x" + std::string(40, 'F'), false, false, true},
      {"0x" + std::string(20, 'a') + std::string(20, 'B'), false, false, true},
      {"0x" + std::string(63, 'a') + "A", false, false, false},
      {"0x" + kKey + "\n", false, false, false},
      {"0X" + kKey, false, false, false},
      {kKey + "0", false, false, false},
      {"0x" + std::string(41, 'a'), false, false, false},
      {"0x" + std::string(39, 'a') + "g", false, false, false},
      {"", false, false, false},
  };
  // All three matchers see every string, so a row also shows that the forms stay apart: 64 bare
  // hex digits are a key, the same digits after 0x a hash and not an address.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(patterns::hash(c.text), c.hash);
    EXPECT_EQ(patterns::key(c.text), c.key);
    EXPECT_EQ(patterns::address(c.text), c.address);
  }
}

}  // namespace
}  // namespace korva
