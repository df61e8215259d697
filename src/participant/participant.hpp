#pragma once
// What the supervision loops need of one running participant. The process handle (`Child`)
// implements it; tests drive the loops with a fake.
#include <chrono>

#include "consensus/manifest.hpp"
#include "participant/readiness.hpp"

namespace korva::participant {

class Participant {
 public:
  virtual ~Participant() = default;
  // The process has ended; a look that never waits.
  virtual bool exited() = 0;
  // The participant has logged that it reached its history limit.
  virtual bool hitHistoryLimit() const = 0;
  // The readiness verification against `manifest`; the status read comes back with a failure too.
  // Cut short when `context` ends.
  virtual Readiness readiness(const Context& context, const consensus::Manifest& manifest) = 0;
  // When the process was started.
  virtual std::chrono::steady_clock::time_point runningSince() const = 0;
  // Stops the participant and waits until it is gone; later calls do nothing more.
  virtual void stop() = 0;
};

}  // namespace korva::participant
