#include <unistd.h>

#include <fstream>

#include "participant/peer_start.hpp"

namespace korva::peer {

void spawnSleepingChild(const std::filesystem::path& home) {
  // Nothing else runs yet at start, so the fork copies a single thread.
  const pid_t child = ::fork();
  if (child == 0) {
    for (;;) ::pause();
  }
  if (child > 0) std::ofstream(home / kChildPidFileName) << child << "\n";
}

}  // namespace korva::peer
