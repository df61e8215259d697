#pragma once
// A program started by a test, ended (and waited for) when the object goes away so that no test
// leaves a server running behind it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace korva::testsupport {

class ChildProcess {
 public:
  // Starts `program` with `arguments`; its standard output and error go to `output` when given.
  static Result<ChildProcess> start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                    const std::optional<std::filesystem::path>& output = std::nullopt);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The exit status once it has ended by itself within `limit` (a signal counts as 128 + its number),
  // or none when it is still running.
  std::optional<int> wait(std::chrono::milliseconds limit);
  // Asks it to end (SIGTERM), and forces it (SIGKILL) if it has not ended within `grace`.
  std::optional<int> stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
  pid_t pid() const noexcept { return pid_; }

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs `program` to its end and returns its exit status; gives up (and kills it) after `limit`.
Result<int> runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds limit, const std::optional<std::filesystem::path>& output = std::nullopt);

}  // namespace korva::testsupport
