#include <openssl/crypto.h>

#include "crypto/wipe.hpp"

namespace korva::crypto {

void wipe(std::span<std::uint8_t> bytes) noexcept { OPENSSL_cleanse(bytes.data(), bytes.size()); }

// The whole capacity, since a string that shrank still holds its old bytes behind its end.
void wipe(std::string& text) noexcept {
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

}  // namespace korva::crypto
