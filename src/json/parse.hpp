#pragma once
#include <string_view>

#include "core/error.hpp"
#include "json/node.hpp"

namespace korva::json {

inline constexpr std::string_view kMalformed = "malformed json";

// Parses text that holds exactly one JSON value, optionally surrounded by white space.
Result<Node> parse(std::string_view text);

}  // namespace korva::json
