#include "storage/random_hex.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crypto/random.hpp"
#include "encoding/hex.hpp"

namespace korva::storage {
namespace {

// The command front's prefix for every error line; this one error never travels back to it.
constexpr std::string_view kErrorPrefix = "Korva Vesk: ";

[[noreturn]] void randomnessUnavailable() {
  const std::string line = std::string(kErrorPrefix) + std::string(kRandomnessUnavailable) + "\n";
  std::fputs(line.c_str(), stderr);  // unbuffered: nothing to flush, nothing that could block
  // _Exit, not exit: other threads may still run, and static destructors must not pull the ground
  // from under them.
  std::_Exit(1);
}

}  // namespace

std::string randomHex(std::size_t n) { return randomHex(n, crypto::randomBytes); }

std::string randomHex(std::size_t n, RandomSource source) {
  std::vector<std::byte> bytes(n);
  if (!source(bytes)) randomnessUnavailable();
  return encoding::hexEncode(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace korva::storage
