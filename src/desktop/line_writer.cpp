/*
 * Turns status lines into stream writes and reports a failed one as an error.
 */
#include "desktop/line_writer.hpp"

#include <cerrno>
#include <system_error>

#include "core/ascii.hpp"

namespace korva::desktop {

Status writeLine(std::ostream& stream, std::string_view line) {
  // Cleared first, because a stream can fail without setting errno and an older value would then
  // name the wrong reason.
  errno = 0;
  stream.write(line.data(), static_cast<std::streamsize>(line.size()));
  stream.flush();
  if (stream) return {};
  std::string reason = errno != 0 ? std::generic_category().message(errno) : "stream closed";
  return fail(Error("write /dev/stdout: " + ascii::lower(reason), Error::Kind::platform));
}

LineWriter outputWriter(platform::OutputStream& output) {
  return [&output](const Context& context, std::string_view line) { return output.write(context, line); };
}

}  // namespace korva::desktop
