#pragma once
// How the relay endpoint behaves, as plain values: the operator's script for the next upgrades (the
// misbehaviours a bridge must survive) and a record of each relayed session, so that a test can see
// what really crossed the wire.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace korva::wallet {

inline constexpr std::string_view kRelaySubprotocol = "korva-p2p-v1";

struct RelayMessage {
  enum class Kind { binary, text, ping };
  Kind kind = Kind::binary;
  std::string payload;
  // A binary message sent as several frames of these sizes (continuations after the first, only the
  // last one final); empty: one frame.
  std::vector<std::size_t> fragments;
};

struct RelayScript {
  // What the upgrade answer selects; empty selects none.
  std::string subprotocol = std::string(kRelaySubprotocol);
  // Sent right after the upgrade, in order.
  std::vector<RelayMessage> send;
  // Then: join the session to the bootstrap peer; drop the connection without a close message; send a
  // close message; or stall (neither read nor write) until the service ends.
  enum class Then { join, close, closeMessage, stall };
  Then then = Then::join;
};

// {"subprotocol": text, "send": [{"binary": size} | {"text": text} | {"ping": text}…],
//  "then": "join" | "close" | "close-message" | "stall"}; every member optional.
Result<RelayScript> parseRelayScript(const boost::json::value& body);
boost::json::object describe(const RelayScript& script);

struct RelaySessionRecord {
  std::string nodeId;
  std::string offered;  // the Sec-WebSocket-Protocol header as the client sent it
  std::size_t messagesIn = 0;
  std::size_t bytesIn = 0;
  std::size_t largestIn = 0;
  std::size_t textIn = 0;
  std::size_t pongs = 0;
  bool closeReceived = false;  // the client sent a WebSocket close message...
  int closeCode = 0;           // ...with this status
  bool ended = false;
  // Drops the session's connection at once, without a close message; set while the session is open.
  std::function<void()> reset;
};

class RelaySessions {
 public:
  std::shared_ptr<RelaySessionRecord> open(std::string nodeId, std::string offered);
  boost::json::array describe() const;
  // Drops every open session's connection, as a network fault would; how many there were.
  std::size_t resetOpen();

 private:
  static constexpr std::size_t kKept = 64;
  std::deque<std::shared_ptr<RelaySessionRecord>> records_;
};

}  // namespace korva::wallet
