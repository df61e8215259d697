// The Windows entry (linked with -municode): the command line arrives in UTF-16 and goes on as UTF-8.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/entry.hpp"
#include "platform/windows/text.hpp"

int wmain(int argc, wchar_t** argv) {
  // Binary mode: every line ends with a line feed alone, byte for byte as on Linux (the status line
  // and the desktop protocol allow no carriage return), and input arrives unchanged.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // A console shows the UTF-8 we write as such; pipes and files receive the bytes unchanged anyway.
  ::SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> arguments;
  for (int index = 1; index < argc; ++index) arguments.push_back(korva::platform::utf8Text(argv[index]));
  return korva::programMain(std::move(arguments));
}
