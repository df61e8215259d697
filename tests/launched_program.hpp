#pragma once
// What the small programs that tests launch share: writing to their standard output, which a failed
// write ends with status 3, and waiting until they are killed.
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

}  // namespace korva::launched
