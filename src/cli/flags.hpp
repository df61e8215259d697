#pragma once
// The command-line flag parser of the companion's three commands and of the dashboard. One or two
// leading dashes; a text flag takes "=value" or the next argument; a boolean flag takes no separate
// value; parsing stops at the first argument that is not a flag or after a lone "--". On an error it
// writes its own one-line message and the usage block to its output and returns the message as the
// error.
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace korva::cli {

inline constexpr std::string_view kHelpRequested = "flag: help requested";

class FlagSet {
 public:
  FlagSet(std::string name, std::ostream& output) : name_(std::move(name)), output_(output) {}

  void text(std::string name, std::string* target, std::string defaultValue, std::string help);
  void boolean(std::string name, bool* target, bool defaultValue, std::string help);

  // Parses the arguments behind the command name; the arguments left behind are ignored.
  Status parse(std::span<const std::string> arguments);

  // "Usage of NAME:" and one entry per flag in alphabetical order.
  void printUsage() const;

 private:
  struct Flag {
    std::string help;
    std::string defaultValue;
    std::string* text = nullptr;
    bool* boolean = nullptr;
  };

  // Parses one argument (and perhaps its value); false when parsing is over.
  Result<bool> parseOne_(std::span<const std::string>& arguments);
  std::unexpected<Error> failure_(std::string message) const;

  std::string name_;
  std::ostream& output_;
  std::map<std::string, Flag> flags_;  // ordered by name, as the usage block lists them
};

// Quotes text as a double-quoted literal with backslash escapes for non-printable characters.
std::string quoteLiteral(std::string_view text);

}  // namespace korva::cli
