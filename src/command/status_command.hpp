#pragma once
// `status`: whether a companion directory is paired and under which label, as one JSON line. It
// reads only the local pairing and takes no lock, so it may run beside `run`.
#include <ostream>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/settings.hpp"

namespace korva::command {

Status statusCommand(const Settings& settings, std::span<const std::string> arguments, std::ostream& writer,
                     std::ostream& errors);

}  // namespace korva::command
