// Base58 in both alphabets: text that decodes is the one canonical text of its bytes, and any bytes
// encode to text that decodes back to them.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "encoding/base58.hpp"
#include "json_round_trip.hpp"

using namespace korva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::textOf(data, size);
  const ByteView bytes(data, size);
  for (std::string_view alphabet : {encoding::kBase58Bitcoin, encoding::kBase58Flickr}) {
    if (auto decoded = encoding::base58Decode(text, alphabet)) {
      fuzz::require(encoding::base58Encode(*decoded, alphabet) == text, "decoded text encodes back the same");
    }
    const std::string encoded = encoding::base58Encode(bytes, alphabet);
    auto back = encoding::base58Decode(encoded, alphabet);
    fuzz::require(back && std::ranges::equal(*back, bytes), "encoded bytes decode back the same");
  }
  return 0;
}
