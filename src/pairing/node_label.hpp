#pragma once
#include <string>
#include <string_view>

#include "core/settings.hpp"

namespace korva::pairing {

inline constexpr std::size_t kMaxLabelCodePoints = 80;

// The display label as shown everywhere: control characters become spaces, invalid UTF-8 becomes
// U+FFFD, white space is trimmed from both ends, at most 80 code points are kept, and an empty
// result is the default label.
std::string cleanNodeLabel(std::string_view label);

}  // namespace korva::pairing
