// A program for the crash tests to kill at a random moment: it writes private files without end,
// after saying "going" on its output.
//   replace-forever <target> <first>: replaces <target> with version first, first+1, ...
//   create-forever <directory>: creates <directory>/file-0, file-1, ... with version 0, 1, ...
#include <unistd.h>

#include <filesystem>
#include <string>

#include "storage/private_files.hpp"
#include "storage/versions.hpp"

int main(int argc, char** argv) {
  using namespace korva::storage;
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const std::filesystem::path path = argv[2];
  (void)!::write(1, "going\n", 6);
  if (mode == "replace-forever" && argc == 4) {
    for (unsigned k = static_cast<unsigned>(std::stoul(argv[3]));; ++k) (void)replacePrivateFile(path, version(k));
  }
  if (mode == "create-forever") {
    for (unsigned k = 0;; ++k) (void)privateFile(path / ("file-" + std::to_string(k)), version(k));
  }
  return 2;
}
