/*
 * Turns the arguments of each command into a filled options struct or an error. Each parser binds
 * a local flag set to the fields of its struct, lets the parse write through those pointers, and
 * then checks the values the command cannot do without. Parse errors pass on unchanged, while a
 * failed check returns a fixed message without a usage block.
 */
#include "command/options.hpp"

#include "cli/flags.hpp"

namespace korva::command {

Result<PairOptions> parsePairOptions(std::span<const std::string> arguments, std::ostream& errors) {
  PairOptions options;
  cli::FlagSet flags("pair", errors);
  flags.text("invite", &options.invite, "", "downloaded invitation file");
  flags.text("data-dir", &options.dataDir, "", "private companion directory");
  flags.text("label", &options.label, std::string(kDefaultNodeLabel), "node label");
  if (auto parsed = flags.parse(arguments); !parsed) return fail(parsed.error());
  // The limit counts bytes, not characters: 80 pass and 81 fail, with the same message as a
  // missing flag. An empty label passes.
  if (options.invite.empty() || options.dataDir.empty() || options.label.size() > kMaxLabelBytes) {
    return fail(kPairRequires);
  }
  return options;
}

Result<RunOptions> parseRunOptions(std::span<const std::string> arguments, std::ostream& errors) {
  RunOptions options;
  cli::FlagSet flags("run", errors);
  flags.text("data-dir", &options.dataDir, "", "paired companion directory");
  flags.text("node-binary", &options.nodeBinary, "", "sibling korvapeer binary");
  flags.boolean("desktop", &options.desktop, false, "JSONL desktop control over stdin/stdout");
  if (auto parsed = flags.parse(arguments); !parsed) return fail(parsed.error());
  if (options.dataDir.empty()) return fail(kRunRequires);
  return options;
}

Result<StatusOptions> parseStatusOptions(std::span<const std::string> arguments, std::ostream& errors) {
  StatusOptions options;
  cli::FlagSet flags("status", errors);
  flags.text("data-dir", &options.dataDir, "", "paired companion directory");
  if (auto parsed = flags.parse(arguments); !parsed) return fail(parsed.error());
  if (options.dataDir.empty()) return fail(kStatusRequires);
  return options;
}

}  // namespace korva::command
