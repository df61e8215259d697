#include <cstdio>
#include <cstdlib>
#include <string>

#include "crypto/random.hpp"

namespace korva::crypto {
namespace {

// The command front's prefix for every error line; this one error never travels back to it.
constexpr std::string_view kErrorPrefix = "Korva Vesk: ";

}  // namespace

void randomnessUnavailable() noexcept {
  const std::string line = std::string(kErrorPrefix) + std::string(kRandomnessUnavailable) + "\n";
  std::fputs(line.c_str(), stderr);  // unbuffered: nothing to flush, nothing that could block
  // _Exit, not exit: other threads may still run, and static destructors must not pull the ground
  // from under them.
  std::_Exit(1);
}

}  // namespace korva::crypto
