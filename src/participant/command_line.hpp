#pragma once
// What the participant is started with besides its configuration: its executable's name, its
// arguments and its environment. Pure functions, so the rules are tested without starting anything.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "consensus/manifest.hpp"
#include "platform/platform.hpp"

namespace korva::participant {

// The participant executable that `run` looks for beside its own program.
#ifdef _WIN32
inline constexpr std::string_view kParticipantExecutableName = "korvapeer.exe";
#else
inline constexpr std::string_view kParticipantExecutableName = "korvapeer";
#endif

inline constexpr std::string_view kParticipantId = "korva-vesk-participant";
// The user name of the participant's local API; the password is the identity's.
inline constexpr std::string_view kApiUser = "korva-vesk-local";
inline constexpr std::string_view kApiUserVariable = "KORVA_REST_API_USERNAME";
inline constexpr std::string_view kApiPasswordVariable = "KORVA_REST_API_PASSWORD";

// "/ip4/127.0.0.1/tcp/<port>/p2p/<peer id>": the relay bridge's listener as the participant's one
// bootstrap peer.
std::string bootstrapAddress(std::uint16_t bridgePort, std::string_view bootstrapPeerId);

// The eleven arguments after the executable, in order.
std::vector<std::string> participantArguments(const platform::Path& configuration, std::string_view bootstrap,
                                              const consensus::Manifest& manifest);

// This process's environment (`inherited`, "NAME=value" in order) less HOME, USERPROFILE and every
// KORVA_ name, whatever their letter case, followed by HOME and USERPROFILE set to the companion
// directory and the local API's user name and password.
std::vector<std::string> participantEnvironment(std::span<const std::string> inherited,
                                                const platform::Path& companionDirectory, std::string_view password);

}  // namespace korva::participant
