#include "platform/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korva::platform {
namespace {

TEST(QuoteArgument, GivesTheCommandLineSplitterBackEachArgument) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"", "\"\\\"\""},
      // Backslashes not before a quote are literal, with or without quoting.
      {"C:\\Program Files\\Korva", "\"C:\\Program Files\\Korva\""},
      {"C:\\dir\\", "C:\\dir\\"},
      // Before the closing quote they double, or the quote would be taken as escaped.
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"C:\\my dir\\\\", "\"C:\\my dir\\\\\\\\\""},
      // Before an inner quote: doubled, plus one for the quote.
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"/ip4/127.0.0.1/tcp/4001/p2p/12D3KooW", "/ip4/127.0.0.1/tcp/4001/p2p/12D3KooW"},
      {"ümlaut ✓", "\"ümlaut ✓\""},
      {"%PATH%", "%PATH%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(quoteArgument(c.argument), c.quoted);
  }
}

TEST(CommandLine, PutsTheQuotedExecutableFirstAndSeparatesBySingleSpaces) {
  const std::vector<std::string> arguments = {"-id", "korva-vesk-participant", "-f", "C:\\Users\\Ann Lee\\c\\participant.yml", ""};
  EXPECT_EQ(commandLine("C:\\Program Files\\Korva\\korvapeer.exe", arguments),
            "\"C:\\Program Files\\Korva\\korvapeer.exe\" -id korva-vesk-participant -f "
            "\"C:\\Users\\Ann Lee\\c\\participant.yml\" \"\"");
  EXPECT_EQ(commandLine("C:\\k\\korvapeer.exe", {}), "C:\\k\\korvapeer.exe");
}

}  // namespace
}  // namespace korva::platform
