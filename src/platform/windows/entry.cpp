// The Windows entry (linked with -municode): the command line arrives in UTF-16 and goes on as UTF-8.
#include "platform/entry.hpp"
#include "platform/windows/text.hpp"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int index = 1; index < argc; ++index) arguments.push_back(korva::platform::utf8Text(argv[index]));
  return korva::programMain(std::move(arguments));
}
