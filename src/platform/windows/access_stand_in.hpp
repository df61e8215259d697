#pragma once
// A stand-in for the judgement and protection of private objects, for a system that keeps no access
// lists. The product installs none; the test flavours' Wine stand-in (wine_access.cpp) installs one
// before main when it finds itself under Wine.
#include "core/error.hpp"
#include "platform/platform.hpp"

namespace korva::platform {

struct AccessStandIn {
  // Judges the object at `path` (never a link's target) that the caller examined as `info`, in place
  // of its access list.
  Status (*judge)(const Path& path, const FileInfo& info);
  // Protects the object at `path` after its access list has been set.
  Status (*protect)(const Path& path, bool directory);
};

// Called before main at most once; `standIn` lives as long as the program.
void installAccessStandIn(const AccessStandIn& standIn) noexcept;

}  // namespace korva::platform
