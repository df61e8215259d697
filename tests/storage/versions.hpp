#pragma once
// The contents the crash tests write: version k is one letter repeated, so any mix of two versions or
// a cut-off write shows.
#include <cstddef>
#include <string>

namespace korva::storage {

inline constexpr std::size_t kVersionSize = 60000;  // large enough to take several writes, within kReadLimit

inline std::string version(unsigned k) { return std::string(kVersionSize, static_cast<char>('a' + k % 26)); }

inline bool wholeVersion(const std::string& content) {
  return content.size() == kVersionSize && content.find_first_not_of(content.front()) == std::string::npos;
}

}  // namespace korva::storage
