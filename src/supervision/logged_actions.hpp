#pragma once
// The participant's life and the reward signing as the operator's log tells them: the start and sign
// actions wrapped, and each started participant behind a wrapper that tells its stop or its exit once.
// With the log off the actions are handed back as they are.
#include "supervision/actions.hpp"
#include "supervision/operator_log.hpp"

namespace korva::supervision {

StartAction loggedStart(StartAction start, OperatorLog log);
SignAction loggedSign(SignAction sign, OperatorLog log);

}  // namespace korva::supervision
