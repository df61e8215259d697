#pragma once
// The Windows command line: one string that the started program splits back into its arguments.
// Pure text work, so it is tested on every platform.
#include <span>
#include <string>
#include <string_view>

namespace korva::platform {

// `argument` quoted so that the C runtime's and CommandLineToArgvW's splitting give it back exactly:
// left alone when it holds no white space and no double quote (and is not empty), otherwise wrapped
// in double quotes, with a backslash before each inner quote and every run of backslashes doubled
// where it precedes a quote or the closing quote.
std::string quoteArgument(std::string_view argument);

// The executable's path, then each argument, every one quoted, separated by single spaces.
std::string commandLine(std::string_view executable, std::span<const std::string> arguments);

}  // namespace korva::platform
