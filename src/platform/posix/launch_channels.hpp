#pragma once
// The descriptors one launch passes between this program, its keeper and the launched program, all
// made before the fork (the keeper may only make system calls) and all close-on-exec.
#include "core/error.hpp"
#include "platform/posix/descriptor.hpp"

namespace korva::platform {

struct LaunchChannels {
  Descriptor nullDevice;    // the keeper's standard descriptors, and the program's input without a pipe
  Descriptor outputRead;    // ours: the program's output and error, joined
  Descriptor outputWrite;
  Descriptor reportRead;    // ours: one LaunchReport from the keeper
  Descriptor reportWrite;
  Descriptor controlWrite;  // ours: the leash (a byte asks for the end, closing it too)
  Descriptor controlRead;
  Descriptor inputWrite;    // ours, with an input pipe only
  Descriptor inputRead;

  // After the fork: the keeper holds its own copies, and ours would keep its pipes from ending.
  void closeKeeperEnds() noexcept;
};

// Every descriptor lies above 0 to 2, so none is overwritten when the keeper takes its standard ones.
Result<LaunchChannels> openLaunchChannels(bool inputPipe);

}  // namespace korva::platform
