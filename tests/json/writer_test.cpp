#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "json/encode.hpp"

namespace korva::json {
namespace {

struct Leaf {
  std::string Label;
  std::int64_t Number = 0;
};

struct Tree {
  std::string First;
  std::optional<Leaf> Child;
  std::optional<Leaf> Missing;
  std::string Omitted;
  std::map<std::string, std::uint64_t> Counts;
};

}  // namespace

template <>
struct Schema<Leaf> {
  static constexpr auto fields = std::tuple{field("label", &Leaf::Label), field("number", &Leaf::Number)};
};
template <>
struct Schema<Tree> {
  static constexpr auto fields =
      std::tuple{field("first", &Tree::First), field("child", &Tree::Child),
                 field("missing", &Tree::Missing, Omit::whenEmpty), field("omitted", &Tree::Omitted, Omit::whenEmpty),
                 field("counts", &Tree::Counts)};
};

namespace {

TEST(JsonWriter, EscapesForHtmlAndRepairsUtf8) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"line\nfeed\ttab\rcr\\", R"("line\nfeed\ttab\rcr\\")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {std::string("nul\0", 4), R"("nul\u0000")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"caf\xc3\xa9 \xf0\x9f\x9a\x80", "\"caf\xc3\xa9 \xf0\x9f\x9a\x80\""},
      {"bad\xff\xfe", R"("bad\ufffd\ufffd")"},
      {"\xc3", R"("\ufffd")"},                      // truncated sequence
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is not UTF-8
      {"\xc0\xaf", R"("\ufffd\ufffd")"},            // overlong form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out;
    appendQuoted(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

TEST(JsonWriter, CompactKeepsFieldOrderAndSortsMapKeysByByte) {
  Tree tree{.First = "f", .Child = Leaf{"l", -3}, .Counts = {{"b", 2}, {"B", 1}, {"\xc3\xa9", 4}, {"a", 3}}};
  EXPECT_EQ(encode(tree),
            R"({"first":"f","child":{"label":"l","number":-3},"counts":{"B":1,"a":3,"b":2,"é":4}})");
}

TEST(JsonWriter, IndentedUsesTwoSpacesAndNoFinalNewline) {
  Tree tree{.First = "f", .Child = Leaf{"l", 7}, .Omitted = "o"};
  EXPECT_EQ(encodeIndented(tree),
            "{\n"
            "  \"first\": \"f\",\n"
            "  \"child\": {\n"
            "    \"label\": \"l\",\n"
            "    \"number\": 7\n"
            "  },\n"
            "  \"omitted\": \"o\",\n"
            "  \"counts\": {}\n"
            "}");
}

TEST(JsonWriter, AbsentOptionalIsNullUnlessOmitted) {
  EXPECT_EQ(encode(Tree{}), R"({"first":"","child":null,"counts":{}})");
}

}  // namespace
}  // namespace korva::json
