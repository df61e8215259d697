#pragma once
// A loopback TCP port nobody listens on right now, for a program under test that must be given a
// port rather than choose one itself.
#include <cstdint>

namespace korva::testsupport {

std::uint16_t freePort();

}  // namespace korva::testsupport
