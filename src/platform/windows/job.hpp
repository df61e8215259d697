#pragma once
// The job a launched process runs in, shared by the process, its containment and the check of the
// participant's sockets. Closing it ends every process in it, so no one else may hold a handle to it:
// the check asks through this object, under its lock, instead of keeping a duplicate.
#include <windows.h>

#include <memory>
#include <mutex>

#include "platform/process.hpp"
#include "platform/windows/handle.hpp"

namespace korva::platform {

class Job {
 public:
  explicit Job(Handle handle) : handle_(std::move(handle)) {}

  // Ends every process of the job; later calls do nothing.
  void close() {
    std::lock_guard lock(mutex_);
    handle_.reset();
  }

  // Whether `process` runs in the job; false once it is closed.
  bool holds(HANDLE process) {
    std::lock_guard lock(mutex_);
    BOOL inside = FALSE;
    return handle_.valid() && ::IsProcessInJob(process, handle_.get(), &inside) && inside;
  }

 private:
  std::mutex mutex_;
  Handle handle_;
};

// The job of a process that launch() started in one; none otherwise.
std::shared_ptr<Job> jobOf(const Process& process);

}  // namespace korva::platform
