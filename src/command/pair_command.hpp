#pragma once
// `pair`: the command front of pairing. It parses the flags and makes the request client from the
// options the environment gave; the work itself is pairing::pair.
#include <ostream>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/settings.hpp"
#include "net/client_options.hpp"

namespace korva::command {

// `arguments` are those behind the command name; the success line goes to `out`, flag-parser
// messages to `errors`.
Status pairCommand(const Settings& settings, const net::ClientOptions& clientOptions,
                   std::span<const std::string> arguments, std::ostream& out, std::ostream& errors);

}  // namespace korva::command
