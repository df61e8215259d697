#include <gtest/gtest.h>

#include "encoding/varint.hpp"

namespace korva::encoding {
namespace {

TEST(Varint, ReadsTheShortestFormAndReportsItsSize) {
  struct Case {
    Bytes bytes;
    Varint want;
  };
  const Case cases[] = {
      {{0x00}, {0, 1}},
      {{0x01}, {1, 1}},
      {{0x7f}, {127, 1}},
      {{0x80, 0x01}, {128, 2}},
      {{0xff, 0x01}, {255, 2}},
      {{0xac, 0x02}, {300, 2}},
      {{0x01, 0xff, 0xff}, {1, 1}},  // what follows belongs to the caller
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, {kMaxVarintValue, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want.value);
    auto got = readVarint(c.bytes);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(Varint, RefusesTruncatedOverlongAndNonMinimalForms) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"truncated", {0x80}},
      {"truncated after two", {0xff, 0xff}},
      {"zero with a redundant group", {0x80, 0x00}},
      {"one with a redundant group", {0x81, 0x00}},
      {"redundant group after two", {0x81, 0x80, 0x00}},
      {"ten bytes", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
      {"nine continued bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = readVarint(c.bytes);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), kInvalidVarint);
  }
}

TEST(Varint, AppendsTheShortestForm) {
  struct Case {
    std::uint64_t value;
    Bytes want;
  };
  const Case cases[] = {
      {0, {0x00}},
      {127, {0x7f}},
      {128, {0x80, 0x01}},
      {300, {0xac, 0x02}},
      {kMaxVarintValue, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes out{0xaa};
    appendVarint(out, c.value);
    Bytes want{0xaa};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(out, want);
    auto back = readVarint(ByteView(out).subspan(1));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (Varint{c.value, c.want.size()}));
  }
}

}  // namespace
}  // namespace korva::encoding
