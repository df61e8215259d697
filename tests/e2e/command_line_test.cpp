/*
 * Runs the korvavesk binary with incomplete, malformed or help-seeking command lines and checks
 * how each run ends. Most tests hold a table of cases and pass each to expectOutcome, which starts
 * one process and compares exit status, standard error and standard output exactly. The usage
 * constants are the blocks that flag errors and help requests have in common. The last test looks
 * only for the absence of one message, because its arguments satisfy the check that the others
 * fail.
 */
#include <gtest/gtest.h>

#include "e2e/process.hpp"

namespace korva::e2e {
namespace {

// Compared byte for byte: flags in alphabetical order, no type word after a boolean, and each
// description behind four spaces and a tab. A flag added or reworded in the program has to change
// here too.
const std::string kRunUsage =
    "Usage of run:\n"
    "  -data-dir string\n"
    "    \tpaired companion directory\n"
    "  -desktop\n"
    "    \tJSONL desktop control over stdin/stdout\n"
    "  -node-binary string\n"
    "    \tsibling korvapeer binary\n";
const std::string kPairUsage =
    "Usage of pair:\n"
    "  -data-dir string\n"
    "    \tprivate companion directory\n"
    "  -invite string\n"
    "    \tdownloaded invitation file\n"
    "  -label string\n"
    "    \tnode label (default \"My Korva node\")\n";
const std::string kStatusUsage =
    "Usage of status:\n"
    "  -data-dir string\n"
    "    \tpaired companion directory\n";

Outcome korvavesk(std::vector<std::string> arguments) {
  return run({.executable = KORVAVESK_BIN, .arguments = std::move(arguments)});
}

// One command line without the program name, and what it must produce; err is the whole of
// standard error, not a fragment.
struct Case {
  std::vector<std::string> arguments;
  int status;
  std::string err;
};

void expectOutcome(const Case& c) {
  // The brackets keep an empty argument visible in a failure: {""} shows as "[] ", while no
  // arguments at all show nothing.
  std::string shown;
  for (const auto& a : c.arguments) shown += "[" + a + "] ";
  SCOPED_TRACE(shown);
  Outcome got = korvavesk(c.arguments);
  EXPECT_EQ(got.exitStatus, c.status);
  EXPECT_EQ(got.err, c.err);
  EXPECT_EQ(got.out, "");  // the dispatcher and the flag parser never write to standard output
}

// Only a missing command gives status 2; an unknown one, even if it differs just in case, gives 1.
// A label over 80 bytes is answered with the same message as a missing flag.
TEST(CommandLine, DispatchesOnTheExactCommandName) {
  const Case cases[] = {
      {{}, 2, "usage: korvavesk pair|run|status [flags]\n"},
      {{"help"}, 1, "Korva Vesk: use pair, run or status\n"},
      {{"RUN"}, 1, "Korva Vesk: use pair, run or status\n"},
      {{""}, 1, "Korva Vesk: use pair, run or status\n"},
      {{"Status", "--data-dir", "d"}, 1, "Korva Vesk: use pair, run or status\n"},
      {{"status"}, 1, "Korva Vesk: status requires --data-dir\n"},
      {{"run"}, 1, "Korva Vesk: run requires --data-dir\n"},
      {{"run", "--desktop"}, 1, "Korva Vesk: run requires --data-dir\n"},
      {{"pair"}, 1, "Korva Vesk: pair requires --invite and --data-dir\n"},
      {{"pair", "--invite", "i"}, 1, "Korva Vesk: pair requires --invite and --data-dir\n"},
      {{"pair", "--data-dir", "d"}, 1, "Korva Vesk: pair requires --invite and --data-dir\n"},
      {{"pair", "--invite", "i", "--data-dir", "d", "--label", std::string(81, 'x')},
       1,
       "Korva Vesk: pair requires --invite and --data-dir\n"},
      // 27 three-byte characters are 81 bytes: the limit counts bytes.
      {{"pair", "-invite=i", "-data-dir=d", "-label", [] {
          std::string s;
          for (int i = 0; i < 27; ++i) s += "\xe2\x82\xac";
          return s;
        }()},
       1,
       "Korva Vesk: pair requires --invite and --data-dir\n"},
  };
  for (const auto& c : cases) expectOutcome(c);
}

TEST(CommandLine, FlagErrorsPrintTheMessageTheUsageBlockAndTheError) {
  // The message is expected twice: alone before the usage block, then after it behind the "Korva
  // Vesk: " prefix.
  auto flagError = [](const std::string& message, const std::string& usage) {
    return message + "\n" + usage + "Korva Vesk: " + message + "\n";
  };
  // An undefined flag is named with one dash and without its value, so both "--verbose" and
  // "-verbose=3" give "-verbose". Bad syntax is quoted as typed, as in "---data-dir".
  const Case cases[] = {
      {{"run", "--verbose"}, 1, flagError("flag provided but not defined: -verbose", kRunUsage)},
      {{"run", "-data-dir", "d", "-verbose=3"}, 1, flagError("flag provided but not defined: -verbose", kRunUsage)},
      {{"status", "--label", "x"}, 1, flagError("flag provided but not defined: -label", kStatusUsage)},
      {{"pair", "--force"}, 1, flagError("flag provided but not defined: -force", kPairUsage)},
      {{"run", "--data-dir"}, 1, flagError("flag needs an argument: -data-dir", kRunUsage)},
      {{"run", "--desktop=maybe"}, 1, flagError("invalid boolean value \"maybe\" for -desktop: parse error", kRunUsage)},
      {{"run", "--desktop="}, 1, flagError("invalid boolean value \"\" for -desktop: parse error", kRunUsage)},
      {{"run", "---data-dir", "d"}, 1, flagError("bad flag syntax: ---data-dir", kRunUsage)},
      {{"run", "-=d"}, 1, flagError("bad flag syntax: -=d", kRunUsage)},
  };
  for (const auto& c : cases) expectOutcome(c);
}

// Help counts as a failure here: status 1, with the usage on standard error.
TEST(CommandLine, HelpPrintsTheUsageBlockAndFails) {
  const Case cases[] = {
      {{"run", "-h"}, 1, kRunUsage + "Korva Vesk: flag: help requested\n"},
      {{"run", "--help"}, 1, kRunUsage + "Korva Vesk: flag: help requested\n"},
      {{"pair", "-help"}, 1, kPairUsage + "Korva Vesk: flag: help requested\n"},
      {{"status", "--h"}, 1, kStatusUsage + "Korva Vesk: flag: help requested\n"},
      // Help wins over the missing requirements, which are checked only after parsing.
      {{"status", "--data-dir", "d", "-h"}, 1, kStatusUsage + "Korva Vesk: flag: help requested\n"},
  };
  for (const auto& c : cases) expectOutcome(c);
}

TEST(CommandLine, ParsingStopsAtTheFirstNonFlag) {
  // The flag behind "--" or behind a plain word is never looked at, so no "not defined" error.
  const Case cases[] = {
      {{"run", "--", "--verbose"}, 1, "Korva Vesk: run requires --data-dir\n"},
      {{"run", "words", "--verbose"}, 1, "Korva Vesk: run requires --data-dir\n"},
      {{"run", "-", "--verbose"}, 1, "Korva Vesk: run requires --data-dir\n"},
  };
  for (const auto& c : cases) expectOutcome(c);
}

// The accepted side of the limit: 80 bytes pass where the 81 in the dispatch test are refused.
TEST(CommandLine, ALabelOfEightyBytesPassesTheRequirementCheck) {
  Outcome got = korvavesk({"pair", "--invite", "/nonexistent/invite.json", "--data-dir", "d", "--label",
                           std::string(80, 'x')});
  // The invitation path is meant not to exist, so the run still fails. Status 1 alone would not
  // tell this from a refused label; the missing message does.
  EXPECT_EQ(got.exitStatus, 1);
  EXPECT_EQ(got.err.find("pair requires"), std::string::npos) << got.err;
}

}  // namespace
}  // namespace korva::e2e
