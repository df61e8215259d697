/*
 * Checks how the run and pair commands turn their arguments into options: accepted flag spellings,
 * defaults and the limit on the label.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "command/options.hpp"

namespace korva {
using namespace korva::command;
namespace {

using Args = std::vector<std::string>;

TEST(RunOptions, AcceptsEveryFlagSpelling) {
  struct Case {
    Args arguments;
    std::string dataDir;
    std::string nodeBinary;
    bool desktop;
  };
  // One or two dashes are equal, and a text value follows "=" or comes as the next argument. A
  // boolean takes a value only after "=", so in "--desktop false --node-binary x" the word "false"
  // is the first non-flag: parsing ends, desktop is true and nodeBinary stays empty.
  const Case cases[] = {
      {{"--data-dir", "d"}, "d", "", false},
      {{"-data-dir=d"}, "d", "", false},
      {{"--data-dir=", "--data-dir", "e"}, "e", "", false},  // a repeated flag keeps the last value
      {{"--desktop", "--data-dir", "d"}, "d", "", true},
      {{"--data-dir", "d", "--desktop", "false", "--node-binary", "x"}, "d", "", true},  // stops at "false"
      {{"--data-dir", "d", "--desktop=false"}, "d", "", false},
      {{"--data-dir", "d", "-desktop=T"}, "d", "", true},
      {{"--data-dir", "d", "-desktop=0"}, "d", "", false},
      {{"--data-dir", "d", "more", "words", "--desktop"}, "d", "", false},
      {{"--node-binary", "--data-dir", "--data-dir", "d"}, "d", "--data-dir", false},  // a value may look like a flag
      {{"--data-dir", "a=b", "--node-binary=p=q"}, "a=b", "p=q", false},
  };
  for (const auto& c : cases) {
    std::ostringstream errors;
    auto options = parseRunOptions(c.arguments, errors);
    // Must stop the test here, since the checks below dereference the options.
    ASSERT_TRUE(options) << options.error().text();
    EXPECT_EQ(options->dataDir, c.dataDir);
    EXPECT_EQ(options->nodeBinary, c.nodeBinary);
    EXPECT_EQ(options->desktop, c.desktop);
    EXPECT_EQ(errors.str(), "");
  }
}

TEST(PairOptions, LabelDefaultsAndIsLimitedInBytes) {
  std::ostringstream errors;
  auto defaults = parsePairOptions(Args{"--invite", "i", "--data-dir", "d"}, errors);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->label, "My Korva node");

  // An empty label given explicitly is kept; the default applies only when the flag is absent.
  auto empty = parsePairOptions(Args{"--invite", "i", "--data-dir", "d", "--label="}, errors);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->label, "");

  // 80 bytes are the most that pass, 81 the first length refused.
  EXPECT_TRUE(parsePairOptions(Args{"--invite", "i", "--data-dir", "d", "--label", std::string(80, 'x')}, errors));
  auto tooLong = parsePairOptions(Args{"--invite", "i", "--data-dir", "d", "--label", std::string(81, 'x')}, errors);
  ASSERT_FALSE(tooLong);
  // A label that is too long is reported with the same message as a missing required flag.
  EXPECT_EQ(tooLong.error().text(), "pair requires --invite and --data-dir");
}

}  // namespace
}  // namespace korva
