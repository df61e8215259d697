#pragma once
// A participant double whose state the test sets directly, for the tests of both supervision loops
// and of their shared poll step.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "core/error.hpp"
#include "participant/participant.hpp"

namespace korva::looptest {

inline const std::string kGenesis = "0x" + std::string(64, 'c');
inline const std::string kHead = "0x" + std::string(64, 'd');

class FakeParticipant final : public participant::Participant {
 public:
  bool exited() override { return hasExited.load(); }
  bool hitHistoryLimit() const override { return historyLimit.load(); }
  participant::Readiness readiness(const Context&, const consensus::Manifest&) override {
    ++checks;
    if (readinessTakes.count() != 0) started -= readinessTakes;  // a slow check, as the uptime sees it
    std::lock_guard lock(mu);
    if (ready) return {status, {}};
    return {status, fail("participant not ready")};
  }
  std::chrono::steady_clock::time_point runningSince() const override { return started; }
  void stop() override { ++stops; }

  std::atomic<bool> hasExited{false};
  std::atomic<bool> historyLimit{false};
  std::atomic<int> stops{0};
  std::atomic<int> checks{0};
  std::chrono::seconds readinessTakes{0};
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::mutex mu;
  bool ready = false;
  participant::NodeStatus status;
};

// A node status that passes every display check.
inline participant::NodeStatus healthyStatus(std::string head = "42") {
  participant::NodeStatus status;
  status.ChainID = 3133707;
  status.GenesisHash = kGenesis;
  status.HeadNumber = std::move(head);
  status.HeadHash = kHead;
  status.PeerCount = 3;
  status.ProcessMemoryBytes = 123456;
  status.VersionString = "korva-vesk-preview-1";
  return status;
}

}  // namespace korva::looptest
