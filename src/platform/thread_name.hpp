#pragma once
// A name for the calling thread, as debuggers, profilers and the system's process tools show it
// (Linux: /proc/PID/task/TID/comm; Windows: the thread description).
#include <string>
#include <string_view>

namespace korva::platform {

// Linux keeps at most this many bytes of a name; longer names are cut there on every platform, so a
// thread is called the same everywhere.
inline constexpr std::size_t kLongestThreadName = 15;

// Best effort: a name the system does not take leaves the thread as it was.
void nameThisThread(std::string_view name);

// The calling thread's name; empty when it has none or the system cannot tell.
std::string thisThreadName();

}  // namespace korva::platform
