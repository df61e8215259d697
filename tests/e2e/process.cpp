#include "e2e/process.hpp"

#include "support/session.hpp"

namespace korva::e2e {

Outcome run(const Launch& launch) {
  testsupport::Session session({.executable = launch.executable,
                                .arguments = launch.arguments,
                                .extraEnvironment = launch.extraEnvironment,
                                .workingDirectory = launch.workingDirectory});
  session.send(launch.input);
  session.closeInput();
  auto status = session.wait(launch.timeLimit);
  if (!status) {
    session.kill();
    status = session.wait(std::chrono::hours(1));
  }
  Outcome outcome{.out = session.output(), .err = session.errors()};
  // A signal is told as 128 + its number; nothing under test exits with such a status itself.
  if (status && *status > 128) {
    outcome.signal = *status - 128;
  } else if (status) {
    outcome.exitStatus = *status;
  }
  return outcome;
}

}  // namespace korva::e2e
