#pragma once
// The descriptors one launch passes between this program, its keeper and the launched program, all
// made before the fork (the keeper may only make system calls) and all close-on-exec.
#include <cstddef>

#include "core/error.hpp"
#include "platform/posix/descriptor.hpp"

namespace korva::platform {

struct LaunchChannels {
  Descriptor nullDevice;    // the keeper's standard descriptors, and the program's input without a pipe
  Descriptor outputRead;    // ours: the program's output, and its error unless that has a pipe of its own
  Descriptor outputWrite;
  Descriptor errorsRead;    // ours, with a separate error pipe only
  Descriptor errorsWrite;
  Descriptor reportRead;    // ours: one LaunchReport from the keeper
  Descriptor reportWrite;
  Descriptor controlWrite;  // ours: the leash (a byte asks for the end, closing it too)
  Descriptor controlRead;
  Descriptor inputWrite;    // ours, with an input pipe only
  Descriptor inputRead;

  // After the fork: the keeper holds its own copies, and ours would keep its pipes from ending.
  void closeKeeperEnds() noexcept;
};

struct ChannelPlan {
  bool inputPipe = false;
  bool separateErrors = false;
  std::size_t outputCapacity = 0;  // 0: the system's default
};

// Every descriptor lies above 0 to 2, so none is overwritten when the keeper takes its standard ones.
Result<LaunchChannels> openLaunchChannels(const ChannelPlan& plan);

}  // namespace korva::platform
