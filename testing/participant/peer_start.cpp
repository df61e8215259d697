#include "participant/peer_start.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

namespace korva::peer {
namespace {

// Standard output is in binary mode (main sees to that), so the bytes go out exactly as given, and
// each piece is flushed at once, as a participant's log lines would be.
void writeAll(std::string_view data) {
  // A reader that went away fails the write; there is nothing to do about it.
  if (std::fwrite(data.data(), 1, data.size(), stdout) == data.size()) std::fflush(stdout);
}

[[noreturn]] void sleepForever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

void printBytes(std::uint64_t count) {
  constexpr std::size_t kBlock = 1 << 20;
  std::string block(kBlock, 'x');
  for (std::size_t i = 63; i < block.size(); i += 64) block[i] = '\n';
  while (count > 0) {
    std::size_t size = count < kBlock ? static_cast<std::size_t>(count) : kBlock;
    writeAll(std::string_view(block).substr(0, size));
    count -= size;
  }
}

void runStartActions(const Control& control, const std::filesystem::path& home) {
  if (control.ignoreSigterm) std::signal(SIGTERM, SIG_IGN);
  if (control.spawnChild) spawnSleepingChild(home);
  if (control.printBytes > 0) printBytes(control.printBytes);
  for (std::size_t i = 0; i < control.print.size(); ++i) {
    if (i > 0 && control.printPauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(control.printPauseMs));
    writeAll(control.print[i]);
  }
  if (control.hang) sleepForever();
}

}  // namespace korva::peer
