#pragma once
// A stand-in for the owner check of loopback sockets, for a system whose TCP table names no owning
// process (Wine answers every row with process id 0). The product installs none; the test flavours'
// Wine stand-in (wine_access.cpp) installs one before main when it finds itself under Wine.
#include <cstdint>

#include "platform/loopback_owner.hpp"

namespace korva::platform {

struct SocketStandIn {
  // In place of LoopbackOwner::ownsConnection and LoopbackOwner::listener.
  bool (*ownsConnection)(const SocketEnd& ours, const SocketEnd& peer);
  Listener (*listener)(std::uint16_t port);
};

// Called before main at most once; `standIn` lives as long as the program.
void installSocketStandIn(const SocketStandIn& standIn) noexcept;

}  // namespace korva::platform
