#include "desktop/line_writer.hpp"

#include <cctype>
#include <cerrno>
#include <system_error>

namespace korva::desktop {

Status writeLine(std::ostream& stream, std::string_view line) {
  errno = 0;
  stream.write(line.data(), static_cast<std::streamsize>(line.size()));
  stream.flush();
  if (stream) return {};
  std::string reason = errno != 0 ? std::generic_category().message(errno) : "stream closed";
  for (char& c : reason) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return fail(Error("write /dev/stdout: " + reason, Error::Kind::platform));
}

LineWriter streamWriter(std::ostream& stream) {
  return [&stream](std::string_view line) { return writeLine(stream, line); };
}

}  // namespace korva::desktop
