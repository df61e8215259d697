// The Windows command line of the participant: any executable path (no double quote, not ending in
// a backslash, as a file's path never does) and any arguments (no NUL, which a command line cannot
// hold) come back exactly when the line is split by the Windows rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "json_round_trip.hpp"
#include "platform/command_line.hpp"
#include "windows_argv.hpp"

using namespace korva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Pieces between NUL bytes: the executable, then the arguments.
  std::vector<std::string> pieces(1);
  for (char c : fuzz::textOf(data, size)) {
    if (c == '\0') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  std::string executable = pieces.front();
  std::erase(executable, '"');
  while (executable.ends_with('\\')) executable.pop_back();
  const std::vector<std::string> arguments(pieces.begin() + 1, pieces.end());

  for (const std::string& argument : arguments) {
    const std::string quoted = platform::quoteArgument(argument);
    const std::vector<std::string> alone = fuzz::splitWindowsCommandLine("x " + quoted);
    fuzz::require(alone.size() == 2 && alone[1] == argument, "one quoted argument splits back alone");
  }
  std::vector<std::string> want{executable};
  want.insert(want.end(), arguments.begin(), arguments.end());
  fuzz::require(fuzz::splitWindowsCommandLine(platform::commandLine(executable, arguments)) == want,
                "the command line splits back into the executable and its arguments");
  return 0;
}
