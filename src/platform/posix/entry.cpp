// The POSIX entry: the system hands over the command line as bytes, and they are passed on as they are.
#include <cstdlib>  // defines __GLIBC__ on glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/entry.hpp"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // glibc gives each thread that allocates a malloc arena of its own, each keeping its freed memory
  // resident. The companion's few threads (three to seven) allocate little and seldom at the same
  // time, so one arena serves them all; with a running participant that keeps 0.05 to 0.2 MiB less
  // resident. Set before any thread starts; the participant, a program of its own, is not affected.
  mallopt(M_ARENA_MAX, 1);
#endif
  return korva::programMain(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
