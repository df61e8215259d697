/*
 * Declares the flags, lets the flag parser fill the options, then checks what it cannot: that a
 * data directory was given and that the port is in range.
 */
#include "dashboard/options.hpp"

#include <charconv>

#include "cli/flags.hpp"

namespace korva::dashboard {

Result<DashboardOptions> parseOptions(std::span<const std::string> arguments, std::ostream& errors) {
  DashboardOptions options;
  std::string port;
  cli::FlagSet flags("korvavesk-dashboard", errors);
  flags.text("data-dir", &options.dataDirectory, "", "the companion directory");
  flags.text("companion", &options.companion, "", "the companion executable (default: korvavesk beside this program)");
  flags.text("node-binary", &options.nodeBinary, "", "the participant executable, passed on to the companion");
  flags.text("port", &port, "0", "the loopback port to listen on (0: any free one)");
  flags.boolean("open", &options.open, false, "open the page in the browser");
  // A help request also returns here as an error, before the required directory is checked.
  if (auto parsed = flags.parse(arguments); !parsed) return fail(parsed.error());
  if (options.dataDirectory.empty()) return fail(kDataDirRequired);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The whole text must be digits: "80x" stops early at the x, "-1" and an empty text do not
  // parse, and "70000" parses but exceeds the range. The cast below therefore loses nothing.
  if (error != std::errc{} || end != port.data() + port.size() || port.empty() || value > 65535) return fail(kBadPort);
  options.port = static_cast<std::uint16_t>(value);
  return options;
}

}  // namespace korva::dashboard
