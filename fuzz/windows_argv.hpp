#pragma once
// The other side of the Windows command line: how the C runtime (since Visual C++ 2008) and
// CommandLineToArgvW split one back into arguments. Written independently of the quoting it checks.
//
// The program name ends at the first space or tab, or, when it begins with a double quote, at the
// next double quote (no escapes). Arguments are separated by spaces and tabs outside quotes; 2n
// backslashes before a double quote give n backslashes and the quote opens or closes a quoted part;
// 2n+1 give n backslashes and a literal quote; "" inside a quoted part is a literal quote; other
// backslashes are literal.
#include <string>
#include <string_view>
#include <vector>

namespace korva::fuzz {

inline std::vector<std::string> splitWindowsCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  std::string name;
  if (!line.empty() && line[0] == '"') {
    std::size_t close = line.find('"', 1);
    name = std::string(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    i = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') name += line[i++];
  }
  arguments.push_back(name);

  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) break;
    std::string argument;
    bool quoted = false;
    while (i < line.size()) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument += '"';
          ++i;
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          argument += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      argument.append(backslashes, '\\');
      if (i == line.size() || (!quoted && blank(line[i]))) break;
      argument += line[i++];
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace korva::fuzz
