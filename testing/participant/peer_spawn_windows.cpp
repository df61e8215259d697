#include <iostream>

#include "participant/peer_start.hpp"

namespace korva::peer {

// A left-behind process is a POSIX test's concern (the keeper must reap it); on Windows the job object
// that contains the substitute is tested with a program of the platform tests instead.
void spawnSleepingChild(const std::filesystem::path&) {
  std::cerr << "korva-substitute-participant: spawnChild is not available on Windows" << std::endl;
}

}  // namespace korva::peer
