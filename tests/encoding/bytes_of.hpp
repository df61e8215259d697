#pragma once
// Test helpers for writing byte strings inline.
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "encoding/hex.hpp"

namespace korva::testing {

// The bytes of a hex text that the test itself spells correctly.
inline Bytes hexBytes(std::string_view hex) { return encoding::hexDecode(hex).value(); }

inline Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A SHA-256 digest, in hex, that the multihash and CID tests wrap.
inline const std::string kDigest = "21461057488488a71904b932b8bd22d95c4148879d81ff51517e259c0474acae";

}  // namespace korva::testing
