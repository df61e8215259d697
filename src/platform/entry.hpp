#pragma once
// The program's start. The platform's entry (main, or wmain on Windows) prepares the standard
// streams and calls programMain, which the executable defines, with the arguments behind the
// program's own name in UTF-8; its result is the exit status.
#include <string>
#include <vector>

namespace korva {

int programMain(std::vector<std::string> arguments);

}  // namespace korva
