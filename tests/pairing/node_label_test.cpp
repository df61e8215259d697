/*
 * Checks the two text rules of pairing: how a node label is cleaned for display and which tokens
 * are well formed. Both are plain tables of input and expected result, with no shared state.
 */
#include <gtest/gtest.h>

#include "pairing/node_label.hpp"
#include "pairing/token_shape.hpp"

namespace korva {
using namespace korva::pairing;
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(CleanNodeLabel, NormalisesWhatTheUserSees) {
  struct Case {
    std::string in, want;
  };
  // Literals such as "\x7f" "b" are split because b is a hex digit and would be taken into the
  // escape. In the last row the two spaces collapse into one, which is character 80, so the cut at
  // 80 keeps it.
  const Case cases[] = {
      {"Office node", "Office node"},
      {" Office\tnode\n", "Office node"},
      {"", "My Korva node"},
      {" \t\r\n ", "My Korva node"},
      {std::string("a\0b", 3), "a b"},
      {"a\x7f" "b\xc2\x85" "c\xc2\x9f" "d", "a b c d"},          // DEL and the C1 controls
      {"\xe3\x80\x80" "wide\xc2\xa0", "wide"},                     // ideographic and no-break spaces trim
      {"bad\xff" "byte", "bad\xef\xbf\xbd" "byte"},
      {"<b>&amp;</b>", "<b>&amp;</b>"},                            // escaping is the writer's job
      {repeat("x", 100), repeat("x", 80)},
      {repeat("\xc3\xa9", 100), repeat("\xc3\xa9", 80)},            // 80 code points, not bytes
      {repeat("x", 79) + "  tail", repeat("x", 79) + " "},          // the cut is not trimmed again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanNodeLabel(c.in), c.want);
  }
}

TEST(TokenShape, AcceptsOnlyHeaderSafeTextOfTheRightLength) {
  struct Case {
    std::string token;
    bool ok;
  };
  // Both length limits are inclusive. The bad characters sit in the middle of 25-byte tokens, so
  // length cannot be what refuses them; bytes above 0x7f are accepted.
  const Case cases[] = {
      {std::string(23, 'a'), false}, {std::string(24, 'a'), true},
      {std::string(1024, 'a'), true}, {std::string(1025, 'a'), false},
      {std::string(12, 'a') + " " + std::string(12, 'a'), false},
      {std::string(12, 'a') + "\t" + std::string(12, 'a'), false},
      {std::string(12, 'a') + "\r" + std::string(12, 'a'), false},
      {std::string(12, 'a') + "\n" + std::string(12, 'a'), false},
      {std::string(12, 'a') + std::string(1, '\0') + std::string(12, 'a'), false},
      {std::string(24, '\xff'), true},
  };
  for (const auto& c : cases) {
    // The trace shows the size, since the tokens are long or hold control characters.
    SCOPED_TRACE(c.token.size());
    EXPECT_EQ(tokenShaped(c.token), c.ok);
  }
}

}  // namespace
}  // namespace korva
