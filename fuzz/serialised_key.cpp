// The serialised key's Protocol Buffers form: what reads is written in the canonical form, which
// reads back as the same key.
#include <cstddef>
#include <cstdint>

#include "encoding/serialised_key.hpp"
#include "require.hpp"

using namespace korva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto key = encoding::decodeSerialisedKey(ByteView(data, size));
  if (!key) return 0;
  const Bytes written = encoding::encodeSerialisedKey(*key);
  auto back = encoding::decodeSerialisedKey(written);
  fuzz::require(back && *back == *key, "a written key reads back the same");
  fuzz::require(encoding::encodeSerialisedKey(*back) == written, "the canonical form is stable");
  return 0;
}
