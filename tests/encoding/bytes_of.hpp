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

}  // namespace korva::testing
