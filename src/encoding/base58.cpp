/*
 * Runs base58 through the shared radix conversion and replaces any decoding error with the one
 * base58 message.
 */
#include "encoding/base58.hpp"

#include "encoding/radix.hpp"

namespace korva::encoding {

std::string base58Encode(ByteView bytes, std::string_view alphabet) { return radixEncode(bytes, alphabet); }

Result<Bytes> base58Decode(std::string_view text, std::string_view alphabet) {
  auto bytes = radixDecode(text, alphabet);
  if (!bytes) return fail(kInvalidBase58);
  return bytes;
}

}  // namespace korva::encoding
