#include "support/child_process.hpp"

#include <signal.h>

#include <array>
#include <fstream>
#include <utility>

#include "platform/process.hpp"
#include "platform/process_environment.hpp"

namespace korva::testsupport {

namespace {

constexpr std::string_view kProgramHung = "test program did not end in time";

}  // namespace

Result<ChildProcess> ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                         const std::optional<std::filesystem::path>& output) {
  auto process = platform::launch({.executable = program,
                                   .arguments = arguments,
                                   .workingDirectory = std::filesystem::current_path(),
                                   .environment = platform::environmentEntries()});
  if (!process) return fail(process.error());
  std::thread copier([source = process->get(), output] {
    std::ofstream sink;
    if (output) sink.open(*output, std::ios::binary | std::ios::app);
    std::array<char, 16384> buffer{};
    for (;;) {
      auto count = source->readOutput(buffer);
      if (!count || *count == 0) return;
      if (sink.is_open()) sink.write(buffer.data(), static_cast<std::streamsize>(*count)).flush();
    }
  });
  return ChildProcess(std::move(*process), std::move(copier));
}

ChildProcess::ChildProcess(std::unique_ptr<platform::Process> process, std::thread copier)
    : process_(std::move(process)), copier_(std::move(copier)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::move(other.process_)), copier_(std::move(other.copier_)), status_(other.status_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    process_ = std::move(other.process_);
    copier_ = std::move(other.copier_);
    status_ = other.status_;
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  if (!process_) return;
  stop();
  // The output ends once the program and everything it started are gone.
  if (copier_.joinable()) copier_.join();
  process_.reset();
}

std::int64_t ChildProcess::pid() const noexcept { return process_ ? process_->id() : -1; }

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  if (status_ || !process_) return status_;
  if (auto status = process_->wait(Context::background().withTimeout(limit))) {
    status_ = *status;
    // Everything it printed is in the output file before anyone reads that file for the reason.
    if (copier_.joinable()) copier_.join();
  }
  return status_;
}

std::optional<int> ChildProcess::stop(std::chrono::milliseconds grace) {
  if (status_ || !process_) return status_;
  ::kill(static_cast<pid_t>(process_->id()), SIGTERM);
  if (auto status = wait(grace)) return status;
  (void)process_->terminate();
  return wait(std::chrono::hours(1));
}

Result<int> runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds limit, const std::optional<std::filesystem::path>& output) {
  auto child = ChildProcess::start(program, arguments, output);
  if (!child) return fail(child.error());
  if (auto status = child->wait(limit)) return *status;
  child->stop(std::chrono::milliseconds(0));
  return fail(kProgramHung);
}

}  // namespace korva::testsupport
