#pragma once
// `run`: check and lock a paired companion directory, find the participant executable, refresh the
// manifest, then supervise the participant unattended (the console loop) or for a desktop front end.
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/settings.hpp"
#include "net/client_options.hpp"
#include "supervision/operator_log.hpp"

namespace korva::command {

inline constexpr std::string_view kCannotInspectLock = "cannot inspect companion lock";
inline constexpr std::string_view kInvalidLockFile = "invalid companion lock file";
inline constexpr std::string_view kAlreadyRunning = "this companion directory is already running";
inline constexpr std::string_view kBinaryMissing =
    "korvapeer binary missing; keep it beside korvavesk or use --node-binary";
inline constexpr std::string_view kLockFileName = "run.lock";

// What the command front learned about this process once, handed down as values.
struct RunEnvironment {
  const Settings& settings;
  net::ClientOptions clientOptions;
  std::vector<std::string> environment;  // "NAME=value", this process's own, for the participant
  std::ostream& out;
  std::ostream& errors;
  supervision::OperatorLog log;  // KORVAVESK_LOG=1; off by default
};

// `context` is the signal context: its end is the order to finish. Once supervision has begun, run
// then returns no error; before that (the manifest refresh is the step that waits on the wallet) the
// step it cuts short fails, and run returns that step's error.
Status run(const Context& context, std::span<const std::string> arguments, const RunEnvironment& environment);

}  // namespace korva::command
