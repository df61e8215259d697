#pragma once
// What the supervision loops are handed instead of reaching for the participant and the signing key
// themselves: starting a participant, and signing a reward challenge for the status just verified.
#include <functional>
#include <memory>

#include "core/context.hpp"
#include "core/error.hpp"
#include "desktop/desktop_participant.hpp"
#include "participant/node_status.hpp"
#include "supervision/reward_records.hpp"

namespace korva::supervision {

// Starts one participant under `context` (the loop's), with its relay bridge.
using StartAction = std::function<Result<std::shared_ptr<desktop::DesktopParticipant>>(const Context& context)>;
// Signs `challenge` for the verified `status` at the current time, or says why it will not.
using SignAction =
    std::function<Result<RewardHeartbeatProof>(const RewardChallenge& challenge, const participant::NodeStatus& status)>;

// Whole seconds since `since`, truncated.
std::int64_t uptimeSeconds(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point now);

}  // namespace korva::supervision
