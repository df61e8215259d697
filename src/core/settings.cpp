/*
 * Derives the relay's WebSocket URL from the wallet origin.
 */
#include "core/settings.hpp"

namespace korva {

std::string Settings::relayUrl() const {
  constexpr std::string_view scheme = "https://";
  // An origin without the https scheme is taken whole as the host.
  std::string host = walletOrigin.starts_with(scheme) ? walletOrigin.substr(scheme.size()) : walletOrigin;
  return "wss://" + host + "/api/wallet/nodes/relay";
}

}  // namespace korva
