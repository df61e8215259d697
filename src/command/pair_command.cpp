#include "command/pair_command.hpp"

#include <chrono>

#include "command/options.hpp"
#include "pairing/pair.hpp"

namespace korva::command {
namespace {

constexpr std::chrono::seconds kWalletTimeLimit{8};

}  // namespace

Status pairCommand(const Settings& settings, const net::ClientOptions& clientOptions,
                   std::span<const std::string> arguments, std::ostream& out, std::ostream& errors) {
  auto options = parsePairOptions(arguments, errors);
  if (!options) return fail(options.error());
  net::Client client = net::client(kWalletTimeLimit, clientOptions);
  // Nothing cancels the enrolment but its time limit: pair runs with the platform's default
  // handling of interrupts, which ends the process at once.
  return pairing::pair(Context::background(), client, settings,
                       {.invite = options->invite, .dataDir = options->dataDir, .label = options->label}, out);
}

}  // namespace korva::command
