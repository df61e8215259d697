#pragma once
// The relay bridge: a loopback listener whose every connection is carried, byte for byte, over a
// secure WebSocket of its own to the wallet service's relay. It lives on the caller's I/O context and
// ends when `stop` does.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/trust_anchors.hpp"

namespace korva::relay {

// Name resolution, TCP connect, TLS and the upgrade of one connection together.
inline constexpr std::chrono::seconds kDialLimit{8};

struct BridgeSettings {
  std::string relayUrl;  // dialled as it stands, port included
  std::string token;     // the pairing's bearer token
  TrustAnchors trust;
  // The product's; tests shorten it where the limit is not what they look at.
  std::chrono::milliseconds dialLimit = kDialLimit;
};

inline constexpr std::string_view kNoTls = "cannot set up TLS for the relay";

// Listens on 127.0.0.1 at a port the system picks and returns that port at once; the listener and
// every connection run on `io`. Ending `stop` closes the listener and every connection, one still
// dialling included. Fails only when the listener cannot be opened (the system's error) or TLS
// cannot be set up (kNoTls). The listener is opened on the calling thread, before anything of the
// bridge runs on `io`; from then on only `io`'s thread touches it.
Result<std::uint16_t> startBridge(boost::asio::io_context& io, const Context& stop, const BridgeSettings& settings);

}  // namespace korva::relay
