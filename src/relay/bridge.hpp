#pragma once
// The relay bridge: a loopback listener whose every connection is carried, byte for byte, over a
// secure WebSocket of its own to the wallet service's relay. It lives on the caller's I/O context and
// ends when `stop` does.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/trust_anchors.hpp"
#include "platform/loopback_owner.hpp"

namespace korva::relay {

// Name resolution, TCP connect, TLS and the upgrade of one connection together.
inline constexpr std::chrono::seconds kDialLimit{8};

struct BridgeSettings {
  std::string relayUrl;  // dialled as it stands, port included
  std::string token;     // the pairing's bearer token
  TrustAnchors trust;
  std::function<void(std::string_view line)> tell;  // a line for the operator log, on `io`'s thread; may be empty
  // Whose connections are carried: any other is closed at once, before it takes a slot or a relay is
  // dialled. None carries nobody's.
  std::shared_ptr<platform::LoopbackOwner> owner;
  // The product's; tests shorten it where the limit is not what they look at.
  std::chrono::milliseconds dialLimit = kDialLimit;
};

// How long the listener waits after a failed accept before it tries again.
inline constexpr std::chrono::milliseconds kAcceptPause{100};

inline constexpr std::string_view kNoTls = "cannot set up TLS for the relay";
// The operator log's lines when accepting fails (the system's reason follows) and works again.
inline constexpr std::string_view kLogAcceptFailing = "relay bridge cannot accept connections, trying again: ";
inline constexpr std::string_view kLogAcceptingAgain = "relay bridge accepts connections again";

// Listens on 127.0.0.1 at a port the system picks and returns that port at once; the listener and
// every connection run on `io`. Ending `stop` closes the listener and every connection, one still
// dialling included; nothing else does: a failed accept (no descriptor left, say) is tried again
// kAcceptPause later, told once until an accept works again. Fails only when the listener cannot be
// opened (the system's error) or TLS cannot be set up (kNoTls). The listener is opened on the calling thread, before anything of the
// bridge runs on `io`; from then on only `io`'s thread touches it.
Result<std::uint16_t> startBridge(boost::asio::io_context& io, const Context& stop, const BridgeSettings& settings);

}  // namespace korva::relay
