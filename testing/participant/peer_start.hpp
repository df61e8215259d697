#pragma once
// What the control file asks of the substitute once, at start: ignore termination, leave a child process
// behind, print, hang.
#include <filesystem>

#include "participant/peer_control.hpp"

namespace korva::peer {

inline constexpr std::string_view kChildPidFileName = "substitute-child.pid";

// Returns only when the control file does not ask the substitute to hang.
void runStartActions(const Control& control, const std::filesystem::path& home);

// Starts a process that sleeps until it is killed and writes its id to kChildPidFileName in `home`.
// POSIX only (a fork of the substitute); on Windows the substitute says on standard error that it cannot.
void spawnSleepingChild(const std::filesystem::path& home);

// `count` bytes on standard output, lines of 63 'x' and a line feed, written as fast as the pipe
// takes them.
void printBytes(std::uint64_t count);

}  // namespace korva::peer
