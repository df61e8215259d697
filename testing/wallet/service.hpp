#pragma once
#include "core/error.hpp"
#include "wallet/options.hpp"

namespace korva::wallet {

// Runs the service until SIGINT or SIGTERM: TLS material, both listeners, the ready file, then the
// requests.
Status serve(const ServeOptions& options);

// Mints one invitation into the state directory (or --out) and prints its path.
Status invite(const InviteOptions& options);

}  // namespace korva::wallet
