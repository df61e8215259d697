#pragma once
// A program started by a test (a server, a tool), ended (and waited for) when the object goes away so
// that no test leaves a server running behind it. A movable handle on a Session whose joined output
// goes to a file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "support/session.hpp"

namespace korva::testsupport {

class ChildProcess {
 public:
  // Starts `program` with `arguments` and this process's environment and directory; its joined
  // standard output and error are appended to `output` when given, else dropped.
  static Result<ChildProcess> start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                    const std::optional<std::filesystem::path>& output = std::nullopt);
  ChildProcess(ChildProcess&& other) noexcept = default;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The exit status once it has ended by itself within `limit` (a signal counts as 128 + its number),
  // or none when it is still running. Once it has ended, all of its output has been copied.
  std::optional<int> wait(std::chrono::milliseconds limit);
  // Asks it to end (SIGTERM), and forces it if it has not ended within `grace`.
  std::optional<int> stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
  std::int64_t pid() const noexcept;

 private:
  explicit ChildProcess(std::unique_ptr<Session> session) : session_(std::move(session)) {}
  void release();

  std::unique_ptr<Session> session_;
};

// Runs `program` to its end and returns its exit status; gives up (and kills it) after `limit`.
Result<int> runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds limit, const std::optional<std::filesystem::path>& output = std::nullopt);

}  // namespace korva::testsupport
