#include "support/read_text.hpp"

#include <fstream>
#include <sstream>

namespace korva::testsupport {

// Through the stream buffer rather than iterators: a directory or an unreadable file then reads as
// empty instead of throwing from the middle of a test.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace korva::testsupport
