#pragma once
// Runs the platform tests' launch probe (launch_probe.cpp) in one of its modes through the process
// seam and returns how it ended (128 + the signal number when a signal ended it).
#include <chrono>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/process_environment.hpp"

namespace korva::test {

inline int runLaunchProbe(std::vector<std::string> arguments) {
  auto process = platform::launch({.executable = KORVA_LAUNCH_PROBE, .arguments = std::move(arguments), .workingDirectory = {},
                         .environment = platform::environmentEntries()});
  if (!process) return -1;
  auto status = (*process)->wait(Context::background().withTimeout(std::chrono::seconds(60)));
  return status ? *status : -2;
}

}  // namespace korva::test
