#include "platform/command_line.hpp"

namespace korva::platform {

std::string quoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them; before a quote each one needs a twin,
    // and the quote itself one more backslash.
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  // Trailing backslashes stand before the closing quote.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string commandLine(std::string_view executable, std::span<const std::string> arguments) {
  // The program name is split by simpler rules (quotes only, no backslash escapes); a Windows path
  // holds no double quote, so quoting it by the same rule gives it back as well.
  std::string line = quoteArgument(executable);
  for (const std::string& argument : arguments) {
    line += ' ';
    line += quoteArgument(argument);
  }
  return line;
}

}  // namespace korva::platform
