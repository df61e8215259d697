/*
 * Creates a starting status that carries the configured genesis hash, and encodes a status as one
 * line.
 */
#include "desktop/status_record.hpp"

#include "json/encode.hpp"

namespace korva::desktop {

DesktopStatus initialStatus(const Settings& settings) {
  DesktopStatus status;
  status.GenesisHash = settings.genesisHash;
  return status;
}

std::string encodeStatusLine(const DesktopStatus& status) { return json::encode(status) + "\n"; }

}  // namespace korva::desktop
