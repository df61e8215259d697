#pragma once
// KORVAVESK_LOG=1 turns on the operator's log of `run`. The command front reads it from the
// environment it read once, and hands the log down; nothing below looks at the environment.
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "supervision/operator_log.hpp"

namespace korva::command {

inline constexpr std::string_view kOperatorLogVariable = "KORVAVESK_LOG";

// On when the environment's last KORVAVESK_LOG entry says "1", anything else leaves it off. Its lines
// go to `errors`, stamped with the system clock.
supervision::OperatorLog operatorLog(std::span<const std::string> environment, std::ostream& errors);

}  // namespace korva::command
