#pragma once
// One command line of the desktop protocol, decoded: the front end writes {"command":"start"},
// "stop" or "quit", one JSON object per line, and nothing else.
#include <string>
#include <string_view>

namespace korva::desktop {

struct DesktopCommand {
  std::string command;   // as decoded from the line; meaningless when `invalid`
  bool invalid = false;  // the line was not one of the three commands

  friend bool operator==(const DesktopCommand&, const DesktopCommand&) = default;
};

// The longest line, in bytes before its line feed (a carriage return before the line feed counts).
inline constexpr std::size_t kMaxCommandLine = 4095;

// A line (without its line feed and carriage return) is valid when it holds exactly one JSON object
// whose only key is "command" in any letter case (the last one wins when repeated), whose value is
// a string that reads exactly "start", "stop" or "quit".
DesktopCommand decodeDesktopCommand(std::string_view line);

}  // namespace korva::desktop
