#pragma once
// What the tests see of a running participant beyond the questions the supervision loop asks: how it
// ended, how much it printed, and its local API.
#include <cstdint>
#include <mutex>
#include <optional>

#include "participant/child.hpp"

namespace korva::participant {

struct ChildInspector {
  // Waits at most `limit` for the end; true once it has been delivered.
  static bool waitExited(Child& child, Child::Clock::duration limit) { return child.waitExited(limit); }
  // The process's exit status (128 + the signal number for a signal), once exited.
  static std::optional<Result<int>> exitStatus(Child& child) {
    std::lock_guard lock(child.mutex_);
    return child.done_;
  }
  // Every byte of output the copier took, node.log's cap aside.
  static std::int64_t outputBytes(const Child& child) { return child.output_.bytes.load(); }
  static LocalApi& api(Child& child) { return *child.api_; }
};

}  // namespace korva::participant
