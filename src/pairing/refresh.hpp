#pragma once
#include "core/context.hpp"
#include "core/error.hpp"
#include "core/settings.hpp"
#include "net/client.hpp"
#include "pairing/pairing_record.hpp"
#include "platform/platform.hpp"

namespace korva::pairing {

// Fetches the wallet service's current manifest and adopts it when it equals the adopted one or is
// an allowed upgrade of it; an upgrade is stored in the directory's pairing.json. Returns the pairing
// to use from now on; on error the caller keeps the one it has.
Result<Pairing> refreshManifest(const Context& context, net::Client& client, const Settings& settings,
                                const platform::Path& directory, const Pairing& pairing);

}  // namespace korva::pairing
