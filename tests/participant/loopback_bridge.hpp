#pragma once
// A stand-in for the relay bridge: a plain listener on 127.0.0.1 that the cancellation of its
// context closes at once, so a test can tell whether a start left a listener open. Asio stays in
// bridges.cpp.
#include <cstdint>
#include <memory>
#include <vector>

#include "participant/child.hpp"

namespace korva::participanttest {

class LoopbackBridge {
 public:
  LoopbackBridge();
  ~LoopbackBridge();
  LoopbackBridge(const LoopbackBridge&) = delete;
  LoopbackBridge& operator=(const LoopbackBridge&) = delete;

  participant::BridgeStarter starter();
  // The ports of every start so far, in order.
  std::vector<std::uint16_t> ports() const;

  // Whether something still accepts connections at `port`.
  static bool listening(std::uint16_t port);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace korva::participanttest
