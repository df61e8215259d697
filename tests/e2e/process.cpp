#include "e2e/process.hpp"

#include <array>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/process.hpp"
#include "platform/process_environment.hpp"
#include "support/read_text.hpp"
#include "support/temporary_directory.hpp"

namespace korva::e2e {
namespace {

// The product's process seam joins standard output and error and gives the null device as input;
// a user sees them apart and may type. A shell in front, replaced by the program through exec, points
// standard input at a file of the given input and standard error at a file of its own, so the
// program still starts through the seam the companion itself uses.
constexpr std::string_view kSeparateStreams = R"(in=$1 err=$2; shift 2; exec "$@" <"$in" 2>"$err")";

}  // namespace

Outcome run(const Launch& launch) {
  const testsupport::TemporaryDirectory scratch;
  std::ofstream(scratch / "input", std::ios::binary) << launch.input;

  std::vector<std::string> environment;
  for (std::string& entry : platform::environmentEntries()) {
    if (!launch.extraEnvironment.contains(entry.substr(0, entry.find('=')))) environment.push_back(std::move(entry));
  }
  for (const auto& [name, value] : launch.extraEnvironment) environment.push_back(name + "=" + value);
  std::vector<std::string> arguments{"-c", std::string(kSeparateStreams), "sh", (scratch / "input").string(),
                                     (scratch / "error").string(), launch.executable};
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());

  auto process = platform::launch({.executable = "/bin/sh",
                                   .arguments = std::move(arguments),
                                   .workingDirectory = launch.workingDirectory,
                                   .environment = std::move(environment)});
  if (!process) throw std::runtime_error(process.error().text());
  Outcome outcome;
  std::thread reader([&] {
    std::array<char, 4096> buffer{};
    for (;;) {
      auto count = (*process)->readOutput(buffer);
      if (!count || *count == 0) return;
      outcome.out.append(buffer.data(), *count);
    }
  });
  auto status = (*process)->wait(Context::background().withTimeout(launch.timeLimit));
  if (!status) {
    (void)(*process)->terminate();
    status = (*process)->wait(Context::background());
  }
  reader.join();
  outcome.err = testsupport::readText(scratch / "error");
  // The seam tells a signal as 128 + its number; nothing under test exits with such a status itself.
  if (status && *status > 128) {
    outcome.signal = *status - 128;
  } else if (status) {
    outcome.exitStatus = *status;
  }
  return outcome;
}

}  // namespace korva::e2e
