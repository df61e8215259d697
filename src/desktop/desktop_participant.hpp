#pragma once
// What the supervision loops need of one running participant. The participant process handle
// implements it; tests drive the loops with a fake.
#include <chrono>
#include <utility>

#include "consensus/manifest.hpp"
#include "core/error.hpp"
#include "participant/node_status.hpp"

namespace korva::desktop {

class DesktopParticipant {
 public:
  virtual ~DesktopParticipant() = default;
  // The process has ended; a look that never waits.
  virtual bool exited() = 0;
  // The participant has logged that it reached its history limit.
  virtual bool hitHistoryLimit() = 0;
  // The readiness verification against `manifest`; the status read comes back with a failure too.
  virtual std::pair<participant::NodeStatus, Status> readiness(const consensus::Manifest& manifest) = 0;
  // When the process was started.
  virtual std::chrono::steady_clock::time_point runningSince() = 0;
  // Stops the participant and waits until it is gone; later calls do nothing more.
  virtual void stop() = 0;
};

}  // namespace korva::desktop
