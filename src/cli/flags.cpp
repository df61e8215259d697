/*
 * Registers named flags with pointers to the caller's variables, then walks an argument list and
 * writes parsed values through those pointers. Registration must come first, since it stores the
 * default in the target and fills the map that parsing and the usage block both read. The parse
 * loop shares one span with its single-step helper, which shortens it as arguments are consumed.
 * Targets must outlive the parse, and those set before an error keep their new values.
 */
#include "cli/flags.hpp"

#include <array>

#include "json/utf8.hpp"

namespace korva::cli {
namespace {

// Accepted spellings of a boolean value.
Result<bool> parseBoolean(std::string_view text) {
  static constexpr std::array<std::string_view, 6> yes{"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> no{"0", "f", "F", "FALSE", "false", "False"};
  for (auto word : yes) {
    if (text == word) return true;
  }
  for (auto word : no) {
    if (text == word) return false;
  }
  return fail("parse error");
}

}  // namespace

std::string quoteLiteral(std::string_view text) {
  std::string out = "\"";
  utf8::appendEscaped(out, text, "\"\\");
  out.push_back('"');
  return out;
}

void FlagSet::text(std::string name, std::string* target, std::string defaultValue, std::string help) {
  *target = defaultValue;
  // The map needs its own copy of the default for the usage block, because parsing overwrites the
  // target. Registering a name again replaces the earlier flag.
  flags_[std::move(name)] = Flag{.help = std::move(help), .defaultValue = std::move(defaultValue), .text = target};
}

void FlagSet::boolean(std::string name, bool* target, bool defaultValue, std::string help) {
  *target = defaultValue;
  flags_[std::move(name)] =
      Flag{.help = std::move(help), .defaultValue = defaultValue ? "true" : "false", .boolean = target};
}

void FlagSet::printUsage() const {
  std::string block = "Usage of " + name_ + ":\n";
  for (const auto& [name, flag] : flags_) {
    std::string entry = "  -" + name;
    // With this suffix a text flag is always longer than four bytes; a boolean flag x gives "
    // -x", exactly four.
    if (flag.text) entry += " string";
    // A one-letter boolean flag keeps its help on the same line.
    entry += entry.size() <= 4 ? "\t" : "\n    \t";
    for (char c : flag.help) {
      entry += c == '\n' ? std::string("\n    \t") : std::string(1, c);
    }
    if (flag.text && !flag.defaultValue.empty()) {
      entry += " (default " + quoteLiteral(flag.defaultValue) + ")";
    } else if (flag.boolean && flag.defaultValue != "false") {
      entry += " (default " + flag.defaultValue + ")";
    }
    block += entry + "\n";
  }
  output_ << block << std::flush;
}

std::unexpected<Error> FlagSet::failure_(std::string message) const {
  output_ << message << '\n';
  printUsage();
  return fail(message);
}

Result<bool> FlagSet::parseOne_(std::span<const std::string>& arguments) {
  if (arguments.empty()) return false;
  const std::string& argument = arguments.front();
  // A lone "-" is too short to be a flag, so it ends parsing like an ordinary word.
  if (argument.size() < 2 || argument[0] != '-') return false;
  std::size_t dashes = 1;
  if (argument[1] == '-') {
    dashes = 2;
    if (argument.size() == 2) {  // a lone "--" ends the flags
      arguments = arguments.subspan(1);
      return false;
    }
  }
  std::string name = argument.substr(dashes);
  if (name.empty() || name[0] == '-' || name[0] == '=') return failure_("bad flag syntax: " + argument);
  arguments = arguments.subspan(1);

  bool hasValue = false;
  std::string value;
  // Only the first '=' splits: "-label=a=b" gives the value "a=b", and "-label=" gives an empty
  // value that still counts as present.
  if (auto equals = name.find('=', 1); equals != std::string::npos) {
    value = name.substr(equals + 1);
    name.resize(equals);
    hasValue = true;
  }

  auto found = flags_.find(name);
  if (found == flags_.end()) {
    // Reached only after the map lookup, so a registered flag named help or h wins.
    if (name == "help" || name == "h") {
      printUsage();
      return fail(kHelpRequested);
    }
    return failure_("flag provided but not defined: -" + name);
  }
  Flag& flag = found->second;
  if (flag.boolean) {
    // A bare flag means true; in "-desktop false" the flag becomes true and parsing then stops at
    // "false".
    auto parsed = parseBoolean(hasValue ? value : "true");
    if (!parsed) {
      return failure_("invalid boolean value " + quoteLiteral(value) + " for -" + name + ": " + parsed.error().text());
    }
    *flag.boolean = *parsed;
    return true;
  }
  // The next argument is taken even if it starts with a dash: "-invite -label" stores "-label" as
  // the invite.
  if (!hasValue && !arguments.empty()) {
    value = arguments.front();
    arguments = arguments.subspan(1);
    hasValue = true;
  }
  if (!hasValue) return failure_("flag needs an argument: -" + name);
  *flag.text = value;
  return true;
}

Status FlagSet::parse(std::span<const std::string> arguments) {
  for (;;) {
    // Each true result has consumed at least one argument, so the loop ends.
    auto more = parseOne_(arguments);
    if (!more) return fail(more.error());
    if (!*more) return {};
  }
}

}  // namespace korva::cli
