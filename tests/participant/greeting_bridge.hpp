#pragma once
// A stand-in for the relay bridge that also plays the bootstrap peer: it answers the substitute's greeting
// with the manifest's bootstrap peer id, so the substitute counts a peer only once bytes have crossed the
// listener startChild handed it. The cancellation of a start's context closes that start's listener
// and its connections. Asio stays in bridges.cpp.
#include <memory>
#include <string>

#include "participant/child.hpp"

namespace korva::participanttest {

class GreetingBridge {
 public:
  explicit GreetingBridge(std::string bootstrapPeerId);
  ~GreetingBridge();
  GreetingBridge(const GreetingBridge&) = delete;
  GreetingBridge& operator=(const GreetingBridge&) = delete;

  // Used from one thread (the test's), like startChild.
  participant::BridgeStarter starter();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace korva::participanttest
