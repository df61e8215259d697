#pragma once
// What the small programs that tests launch share: writing to their standard output, which a failed
// write ends with status 3, waiting until they are killed, and children that do the same.
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace korva::launched {

inline void say(std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = ::write(1, text.data(), text.size());
    if (count <= 0) std::exit(3);
    text.remove_prefix(static_cast<std::size_t>(count));
  }
}

[[noreturn]] inline void sleepForever() {
  for (;;) ::pause();
}

// A child process that runs `body` and then waits until it is killed; its pid (-1 when fork failed).
inline pid_t startChild(auto body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    sleepForever();
  }
  return pid;
}

}  // namespace korva::launched
