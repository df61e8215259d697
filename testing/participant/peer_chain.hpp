#pragma once
// The substitute's make-believe chain and what its local API says about it: a head that advances on its
// own up to a limit, head hashes derived from the number, the built-in contract and the monetary
// policy of its configuration. Plain functions over plain values; the server adds the transport.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "participant/peer_config.hpp"
#include "participant/peer_control.hpp"

namespace korva::peer {

inline constexpr std::string_view kVersionString = "korva-vesk-preview-1";

struct Peer {
  PeerConfig config;
  std::string peerId;
  std::uint64_t head = 0;
  std::chrono::steady_clock::time_point nextBlock;
  bool greeted = false;  // the bootstrap connection is up and both sides said hello
};

// Moves the head on by the blocks due at `now`.
void tick(Peer& peer, const Control& control, std::chrono::steady_clock::time_point now);

// "0x" and 64 lower-case hex digits, the same for the same number on every run.
std::string headHash(std::uint64_t number);

// The head the chain has committed to, after the control file's say.
std::uint64_t committedHead(const Peer& peer, const Control& control);

boost::json::object nodeStatus(const Peer& peer, const Control& control, std::uint64_t memoryBytes);

// The result of korva_getMonetaryPolicy, before the control file's patch.
boost::json::object monetaryPolicy(const Peer& peer, const Control& control);

// One JSON-RPC 2.0 exchange: `request` is the parsed body.
boost::json::object rpcAnswer(const Peer& peer, const Control& control, const boost::json::value& request);

}  // namespace korva::peer
