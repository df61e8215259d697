// The POSIX entry: the system hands over the command line as bytes, and they are passed on as they are.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>  // defines __GLIBC__ on glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/entry.hpp"

namespace {

// A program started with standard input, output or error closed (`0<&-`) would hand that number to
// the next descriptor it opens: the signal descriptor would then be read as commands, a socket
// written to as standard output. So before anything else is opened, each closed one is opened on
// the null device, as careful daemons do: input reads as ended, output goes nowhere.
bool openClosedStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, since those below it are open by now.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != descriptor) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Without the null device nothing can be promised about the standard streams; end before any
  // output goes astray.
  if (!openClosedStandardDescriptors()) return 1;
#if defined(__GLIBC__)
  // glibc gives each thread that allocates a malloc arena of its own, each keeping its freed memory
  // resident. These programs' few threads (three to seven in the companion) allocate little and
  // seldom at the same time, so one arena serves them all; with a running participant that keeps 0.05
  // to 0.2 MiB less resident. Set before any thread starts. Every program built on this entry gets
  // it: the companion, the dashboard and the substitute participant; the real participant, a program
  // of its own, is not affected.
  mallopt(M_ARENA_MAX, 1);
#endif
  return korva::programMain(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
