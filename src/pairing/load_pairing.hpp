#pragma once
#include "core/error.hpp"
#include "core/settings.hpp"
#include "pairing/pairing_record.hpp"
#include "platform/platform.hpp"

namespace korva::pairing {

inline constexpr std::string_view kDirectoryMustBePrivate = "companion directory must be private and not a symlink";
inline constexpr std::string_view kPairFirst = "pair this directory first";
inline constexpr std::string_view kInvalidLocalPairing = "invalid local pairing";

// Reads a companion directory back with the same checks `pair` applied; the label comes back cleaned
// (in memory only).
Result<Pairing> loadPairing(const Settings& settings, const platform::Path& directory);

}  // namespace korva::pairing
