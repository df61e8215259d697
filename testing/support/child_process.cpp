/*
 * Runs a program through a Session and makes sure it is ended when its handle goes away. The
 * handle owns the Session; after a move the source holds none, and its methods then answer with an
 * empty value or -1. runProgram builds on the same start, wait and stop steps for programs that
 * should end by themselves.
 */
#include "support/child_process.hpp"

#include <signal.h>

#include <utility>

namespace korva::testsupport {

namespace {

constexpr std::string_view kProgramHung = "test program did not end in time";

}  // namespace

Result<ChildProcess> ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                         const std::optional<std::filesystem::path>& output) {
  // Without a file of its own the output still goes somewhere that never fills.
  auto session = std::make_unique<Session>(SessionSpec{.executable = program,
                                                       .arguments = arguments,
                                                       .workingDirectory = std::filesystem::current_path(),
                                                       .outputLog = output.value_or("/dev/null"),
                                                       .leaveDescendants = false});
  // The Session object exists even when the launch failed, so the error has to be asked for before
  // anything else is done with it.
  if (session->launchError()) return fail(*session->launchError());
  // Nothing to say to it: its input reads as ended, as the null device would.
  session->closeInput();
  return ChildProcess(std::move(session));
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  // The program held so far is stopped before the new one is taken over. Without the self-check,
  // assigning a handle to itself would end its own program.
  if (this != &other) {
    release();
    session_ = std::move(other.session_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  if (!session_) return;
  // Uses the default grace, so destroying a handle can block for 5 s before the program is killed.
  stop();
  session_.reset();
}

std::int64_t ChildProcess::pid() const noexcept { return session_ ? session_->pid() : -1; }

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  if (!session_) return std::nullopt;
  return session_->wait(limit);
}

std::optional<int> ChildProcess::stop(std::chrono::milliseconds grace) {
  if (!session_) return std::nullopt;
  // A program that has already ended gives its status here and is sent no signal.
  if (auto status = session_->wait(std::chrono::milliseconds(0))) return status;
  session_->signal(SIGTERM);
  if (auto status = session_->wait(grace)) return status;
  session_->kill();
  // After the kill the end should come at once; the hour is only an upper bound.
  return session_->wait(std::chrono::hours(1));
}

Result<int> runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds limit, const std::optional<std::filesystem::path>& output) {
  auto child = ChildProcess::start(program, arguments, output);
  if (!child) return fail(child.error());
  if (auto status = child->wait(limit)) return *status;
  // The time limit is already used up, so with no grace the kill follows SIGTERM immediately.
  child->stop(std::chrono::milliseconds(0));
  return fail(kProgramHung);
}

}  // namespace korva::testsupport
