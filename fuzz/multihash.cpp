// Multihashes and varints in binary: what reads is written back byte for byte (varints must be
// minimal, digests exact).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "encoding/multihash.hpp"
#include "encoding/varint.hpp"
#include "require.hpp"

using namespace korva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView bytes(data, size);
  if (auto varint = encoding::readVarint(bytes)) {
    fuzz::require(varint->size <= encoding::kMaxVarintSize && varint->value <= encoding::kMaxVarintValue,
                  "a varint stays within its bounds");
    Bytes written;
    encoding::appendVarint(written, varint->value);
    fuzz::require(std::ranges::equal(written, bytes.first(varint->size)), "a varint writes back the same");
  }
  if (auto hash = encoding::readMultihash(bytes)) {
    fuzz::require(std::ranges::equal(encoding::encodeMultihash(*hash), bytes), "a multihash writes back the same");
  }
  return 0;
}
