#pragma once
// The participant's configuration, participant.yml: a JSON document (JSON is YAML too) rewritten in
// full before every start from the manifest, the identity, the API port and the journal directory.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "consensus/manifest.hpp"
#include "core/settings.hpp"
#include "participant/identity.hpp"
#include "platform/platform.hpp"

namespace korva::participant {

inline constexpr std::string_view kConfigurationFileName = "participant.yml";

// A TCP port that was free on 127.0.0.1 a moment ago; it is not held, the participant binds it later.
Result<std::uint16_t> freePort();

// The configuration's bytes: members in byte order of their names, one per line, two spaces per
// level, no line break at the end; the monetary fork block only when the manifest has one.
std::string configurationText(std::uint16_t apiPort, const consensus::Manifest& manifest, const Identity& identity,
                              const platform::Path& journalDirectory);

// Validates the manifest for `settings`, makes sure of the private journal directory beside `path`,
// and replaces `path` with the configuration. On failure the old file stays as it was.
Status writeConfig(const platform::Path& path, std::uint16_t apiPort, const consensus::Manifest& manifest,
                   const Identity& identity, const Settings& settings);

}  // namespace korva::participant
