#pragma once
// `pair`: turns a new or empty directory into a private companion directory enrolled with the
// wallet service.
#include <ostream>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/settings.hpp"

namespace korva::pairing {

inline constexpr std::string_view kDirectoryNotEmpty =
    "data directory already contains a pairing or is not private; refusing replacement";
inline constexpr std::string_view kDirectoryNotPrivate = "companion directory is not private to this user";
inline constexpr std::string_view kInvalidEnrollment = "invalid enrollment";

// `arguments` are those behind the command name; the success line goes to `out`, flag-parser
// messages to `errors`.
Status pair(const Settings& settings, std::span<const std::string> arguments, std::ostream& out,
            std::ostream& errors);

}  // namespace korva::pairing
