#include "participant/peer_start.hpp"

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace korva::peer {
namespace {

void writeAll(std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(STDOUT_FILENO, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nobody reads any more; nothing to do about it
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

void sleepForever() {
  for (;;) ::pause();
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
  if (control.spawnChild) {
    pid_t child = ::fork();
    if (child == 0) sleepForever();
    if (child > 0) std::ofstream(home / kChildPidFileName) << child << "\n";
  }
  if (control.printBytes > 0) printBytes(control.printBytes);
  for (std::size_t i = 0; i < control.print.size(); ++i) {
    if (i > 0 && control.printPauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(control.printPauseMs));
    writeAll(control.print[i]);
  }
  if (control.hang) sleepForever();
}

}  // namespace korva::peer
