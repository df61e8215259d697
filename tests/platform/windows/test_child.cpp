// The program the Windows-layer tests launch. Its first argument picks the part it plays:
//   echo ARGS...          prints "arg:" and each argument on stdout, then "env:" and each environment
//                          entry and "cwd:" and its working directory on stderr (one pipe takes both)
//   hold PATH             takes the lock on PATH, prints "locked", then waits to be ended
//   contain PATH          launches "hold PATH" itself inside a job, passes its output on, then waits
//   trylock PATH          prints "held" when another holder has the lock on PATH, else "locked"
//   signal                prints "ready", then exits 0 once an interrupt cancels its context (3 if
//                          none comes within a minute)
//   read                  copies standard input to standard output through the seam's reader; exits
//                          4 once a write to standard output fails
//   abandon               reads standard input under a context that ends after 200 ms; exits 0 when
//                          the read gives up with kInputAbandoned
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/entry.hpp"
#include "platform/file_lock.hpp"
#include "platform/process.hpp"
#include "platform/process_environment.hpp"
#include "platform/signals.hpp"
#include "platform/standard_streams.hpp"

namespace {

using namespace korva;

void waitToBeEnded() { std::this_thread::sleep_for(std::chrono::minutes(5)); }

int echo(const std::vector<std::string>& arguments) {
  for (std::size_t index = 1; index < arguments.size(); ++index) std::cout << "arg:" << arguments[index] << '\n';
  std::cout << std::flush;
  for (const std::string& entry : platform::environmentEntries()) std::cerr << "env:" << entry << '\n';
  const std::u8string directory = std::filesystem::current_path().u8string();
  std::cerr << "cwd:" << std::string(directory.begin(), directory.end()) << '\n' << std::flush;
  return 0;
}

int hold(const std::string& path) {
  auto lock = platform::lockExclusive(platform::utf8Path(path));
  if (!lock) {
    std::cout << "failed:" << lock.error().text() << '\n' << std::flush;
    return 2;
  }
  std::cout << "locked\n" << std::flush;
  waitToBeEnded();
  return 0;
}

int contain(const std::string& path) {
  auto self = platform::ownExecutable();
  if (!self) return 2;
  auto process = platform::launch({.executable = *self, .arguments = {"hold", path},
                                   .workingDirectory = self->parent_path(),
                                   .environment = platform::environmentEntries()});
  if (!process) return 2;
  auto containment = platform::containChild(**process);
  if (!containment) return 2;
  char buffer[256];
  auto count = (*process)->readOutput(buffer);
  if (!count) return 2;
  std::cout << std::string_view(buffer, *count) << "contained\n" << std::flush;
  waitToBeEnded();
  return 0;
}

int trylock(const std::string& path) {
  auto lock = platform::lockExclusive(platform::utf8Path(path));
  if (!lock && lock.error() == platform::kLockHeld) {
    std::cout << "held\n";
  } else if (lock) {
    std::cout << "locked\n";
  } else {
    std::cout << "failed:" << lock.error().text() << '\n';
  }
  return 0;
}

int signal() {
  auto capture = platform::SignalCapture::start();
  if (!capture) return 2;
  std::cout << "ready\n" << std::flush;
  const bool cancelled = (*capture)->context().waitFor(std::chrono::minutes(1));
  return cancelled ? 0 : 3;
}

int copyInput() {
  auto input = platform::standardInput();
  if (!input) return 2;
  char buffer[4096];
  for (;;) {
    auto count = (*input)->read(Context::background(), buffer);
    if (!count) return 2;
    if (*count == 0) return 0;
    if (!std::cout.write(buffer, static_cast<std::streamsize>(*count)).flush()) return 4;
  }
}

int abandonInput() {
  auto input = platform::standardInput();
  if (!input) return 2;
  char buffer[16];
  auto count = (*input)->read(Context::background().withTimeout(std::chrono::milliseconds(200)), buffer);
  return !count && count.error() == platform::kInputAbandoned ? 0 : 3;
}

}  // namespace

int korva::programMain(std::vector<std::string> arguments) {
  platform::binaryStandardStreams();
  if (arguments.empty()) return 2;
  const std::string& part = arguments[0];
  if (part == "echo") return echo(arguments);
  if (part == "signal") return signal();
  if (part == "read") return copyInput();
  if (part == "abandon") return abandonInput();
  if (arguments.size() < 2) return 2;
  if (part == "hold") return hold(arguments[1]);
  if (part == "contain") return contain(arguments[1]);
  if (part == "trylock") return trylock(arguments[1]);
  return 2;
}
