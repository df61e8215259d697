/*
 * Checks two kinds of text made by the flag code: quoted values and the usage listing.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/flags.hpp"

namespace korva {
using namespace korva::cli;
namespace {

TEST(FlagSet, QuotesInvalidValuesReadably) {
  struct Case {
    std::string in, want;
  };
  // The raw strings spell escapes as text: "\x01\x7f" is wanted as ten characters, quotes
  // included. Valid UTF-8 such as é passes unchanged, while a stray byte and U+2028 are escaped.
  const Case cases[] = {
      {"yes", R"("yes")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\n", R"("tab\there\n")"},
      {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
      {"\xff", R"("\xff")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xe2\x80\xa8", R"("\u2028")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quoteLiteral(c.in), c.want);
  }
}

TEST(FlagSet, OneLetterBooleanKeepsItsHelpOnTheSameLine) {
  std::ostringstream out;
  FlagSet flags("demo", out);
  bool verbose = false, quiet = true;
  std::string name;
  // Registered as v, quiet, n but expected as n, quiet, v, so the listing is sorted. Only the true
  // default is shown.
  flags.boolean("v", &verbose, false, "verbose output");
  flags.boolean("quiet", &quiet, true, "say less");
  flags.text("n", &name, "x y", "name\nsecond line");
  flags.printUsage();
  EXPECT_EQ(out.str(),
            "Usage of demo:\n"
            "  -n string\n"
            "    \tname\n"
            "    \tsecond line (default \"x y\")\n"
            "  -quiet\n"
            "    \tsay less (default true)\n"
            "  -v\tverbose output\n");
}

}  // namespace
}  // namespace korva
