#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "json/decode.hpp"
#include "json/encode.hpp"

namespace korva::json {
namespace {

struct Inner {
  std::string Name;
  std::int64_t Count = 0;
};

struct Outer {
  std::int64_t Version = 0;
  std::uint64_t Big = 0;
  std::uint8_t Small = 0;
  bool Flag = false;
  std::string Text;
  std::optional<Inner> Sub;
  Raw Expires;
};

}  // namespace

template <>
struct Schema<Inner> {
  static constexpr auto fields = std::tuple{field("name", &Inner::Name), field("count", &Inner::Count)};
};
template <>
struct Schema<Outer> {
  static constexpr auto fields =
      std::tuple{field("version", &Outer::Version), field("big", &Outer::Big), field("small", &Outer::Small),
                 field("flag", &Outer::Flag),       field("text", &Outer::Text), field("sub", &Outer::Sub),
                 field("expiresAt", &Outer::Expires)};
};

namespace {

TEST(JsonDecode, MatchesKeysExactlyThenIgnoringCase) {
  struct Case {
    const char* json;
    std::int64_t version;
  };
  const Case cases[] = {
      {R"({"version":1})", 1},
      {R"({"VERSION":2})", 2},
      {R"({"vErSiOn":3})", 3},
      {R"({"version":1,"Version":5})", 5},             // the later member wins, whatever its case
      {R"({"Version":5,"version":1})", 1},
      {R"({"version":1,"Version":5,"version":2})", 2},  // repeats keep their document order
      {R"({"versio":9})", 0},                           // unknown members are ignored
      {"{\"ver\xc5\xbfion\":7}", 7},                    // LATIN SMALL LETTER LONG S folds to s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto out = decode<Outer>(c.json);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->Version, c.version);
  }
}

TEST(JsonDecode, NullLeavesTheFieldAsItWas) {
  Outer out;
  out.Text = "kept";
  ASSERT_TRUE(decode(R"({"text":null,"sub":null,"version":null})", out));
  EXPECT_EQ(out.Text, "kept");
  EXPECT_FALSE(out.Sub);
  EXPECT_EQ(out.Version, 0);

  ASSERT_TRUE(decode(R"({"sub":{"name":"a"},"sub":null})", out));
  ASSERT_TRUE(out.Sub);
  EXPECT_EQ(out.Sub->Name, "a");
}

TEST(JsonDecode, RepeatedObjectsMergeFieldByField) {
  auto out = decode<Outer>(R"({"sub":{"name":"a","count":1},"sub":{"count":2}})");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Sub->Name, "a");
  EXPECT_EQ(out->Sub->Count, 2);
}

TEST(JsonDecode, RefusesValuesThatDoNotFit) {
  const char* cases[] = {
      R"({"version":"1"})",
      R"({"text":1})",
      R"({"flag":"true"})",
      R"({"flag":1})",
      R"({"version":1.0})",
      R"({"version":1e2})",
      R"({"version":9223372036854775808})",
      R"({"big":-1})",
      R"({"big":-0})",
      R"({"big":18446744073709551616})",
      R"({"small":256})",
      R"({"sub":[]})",
      R"({"sub":{"count":"x"}})",
      R"([])",
      R"("text")",
  };
  for (const char* json : cases) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(decode<Outer>(json));
  }
}

TEST(JsonDecode, AcceptsTheEdgesOfEachRange) {
  auto out = decode<Outer>(
      R"({"version":-9223372036854775808,"big":18446744073709551615,"small":255,"flag":true,"text":"\u0041\n"})");
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->Version, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(out->Big, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(out->Small, 255);
  EXPECT_TRUE(out->Flag);
  EXPECT_EQ(out->Text, "A\n");
}

TEST(JsonDecode, HoldsExactlyOneValue) {
  struct Case {
    std::string json;
    bool ok;
  };
  const Case cases[] = {
      {" \t\r\n{} \n", true}, {"", false},         {"   ", false},       {"{}{}", false},
      {"{} x", false},        {"{\"a\":1,}", false}, {"{'a':1}", false}, {"{}/*c*/", false},
      {"null", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(decode<Outer>(c.json).has_value(), c.ok);
  }
}

TEST(JsonDecode, InvalidUtf8InStringsBecomesReplacementCharacters) {
  auto out = decode<Outer>("{\"text\":\"a\xff" "b\"}");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->Text, "a\xef\xbf\xbd" "b");
}

TEST(JsonDecode, LoneSurrogateEscapesBecomeReplacementCharacters) {
  const std::string fffd = "\xef\xbf\xbd";
  struct Case {
    std::string json;
    std::string text;
  };
  const Case cases[] = {
      {R"({"text":"a\ud800b"})", "a" + fffd + "b"},
      {R"({"text":"\udc00"})", fffd},
      {R"({"text":"\ud800\ud800"})", fffd + fffd},
      {R"({"text":"\ud800\u0041"})", fffd + "A"},
      {R"({"text":"\ud83d\ude00"})", "\xf0\x9f\x98\x80"},     // a proper pair stays one character
      {R"({"text":"\\ud800"})", "\\ud800"},                      // an escaped backslash, then plain letters
      {R"({"x\ud800":1,"text":"\"\ud800"})", "\"" + fffd},       // in keys too, and after an escaped quote
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto out = decode<Outer>(c.json);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->Text, c.text);
  }
}

TEST(JsonDecode, RawKeepsNullAndTellsMissingApart) {
  auto missing = decode<Outer>("{}");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->Expires.node);

  auto null = decode<Outer>(R"({"expiresAt":null})");
  ASSERT_TRUE(null);
  ASSERT_TRUE(null->Expires.node);
  EXPECT_TRUE(null->Expires.node->isNull());

  auto number = decode<Outer>(R"({"expiresAt":1700000000000})");
  ASSERT_TRUE(number);
  std::int64_t millis = 0;
  ASSERT_TRUE(decodeInto(*number->Expires.node, millis));
  EXPECT_EQ(millis, 1700000000000);
}

}  // namespace
}  // namespace korva::json
