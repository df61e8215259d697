#pragma once
// What the supervision loops are handed instead of reaching for the participant and the signing key
// themselves: starting a participant, and signing a reward challenge for the status just verified.
#include <functional>
#include <memory>

#include "core/context.hpp"
#include "core/error.hpp"
#include "participant/node_status.hpp"
#include "participant/participant.hpp"
#include "supervision/reward_records.hpp"

namespace korva::supervision {

// Starts one participant under `context` (the loop's), with its relay bridge.
using StartAction = std::function<Result<std::shared_ptr<participant::Participant>>(const Context& context)>;
// Signs `challenge` for the verified `status` at the current time, or says why it will not.
using SignAction =
    std::function<Result<RewardHeartbeatProof>(const RewardChallenge& challenge, const participant::NodeStatus& status)>;

}  // namespace korva::supervision
