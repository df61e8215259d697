#pragma once
#include <cstddef>
#include <string_view>

#include "core/error.hpp"
#include "json/node.hpp"

namespace korva::json {

inline constexpr std::string_view kMalformed = "malformed json";

// The deepest nesting of arrays and objects a text may have. Reading is recursive (the parser, the
// tree's destruction, the raw re-encoding), a few hundred bytes of stack per level in a debug build
// and under AddressSanitizer. Every thread that reads JSON has at least 1 MiB of stack (the Windows
// default, and far below glibc's 8 MiB), and at 256 levels reading takes a small part of that even in
// those builds, while nothing the program reads comes near ten levels.
inline constexpr std::size_t kMaxDepth = 256;

// Parses text that holds exactly one JSON value, optionally surrounded by white space.
Result<Node> parse(std::string_view text);

}  // namespace korva::json
