#pragma once
// A real executable kept running while a test talks to it, started through the tests' layer over the
// platform's process seam (platform/observed_process.hpp): lines to its standard input, its standard
// output read as it comes (whole and line by line), its standard error collected apart, the output
// pipe's controls, signals, and its end. Destroying the session ends the program and everything it
// started, and waits for that.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/error.hpp"

namespace korva::platform {
class ObservedProcess;
}

namespace korva::testsupport {

struct SessionSpec {
  std::filesystem::path executable;
  std::vector<std::string> arguments;
  // On top of this process's environment, replacing entries of the same name.
  std::map<std::string, std::string> extraEnvironment;
  std::filesystem::path workingDirectory;  // empty: the test's own
  // Bytes the output pipe holds before the program's writes wait; 0: the system's default.
  std::size_t outputCapacity = 0;
  // When given, standard output and error are joined and appended to this file as they come, and kept
  // nowhere else (a server's log); lines(), output() and errors() then stay empty.
  std::optional<std::filesystem::path> outputLog;
  // What the program leaves running when it ends by itself stays, so that a test sees it; false ends
  // it with the program (a server's helpers). Ending the session while the program runs takes
  // everything either way.
  bool leaveDescendants = true;
};

class Session {
 public:
  // A launch that fails ends the session at once with status 127 and the reason in errors(), as a
  // shell tells of a command it cannot run.
  explicit Session(SessionSpec spec);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Writes `text` to standard input; a program that has closed its input is no failure here.
  void send(const std::string& text);
  void closeInput();
  // Closes this side of standard output: the program's next write to it finds a broken pipe.
  void closeOutput();
  // Stops reading standard output, as a front end that hangs would; what the program writes from
  // now on stays in the pipe until it is full.
  void stopReading();
  // Bytes written to standard output and not read, and what the pipe holds in all; 0 once closed.
  std::size_t unreadOutput();
  std::size_t outputCapacity();
  void signal(int number);
  // Ends the program and everything it started at once (the platform's terminate).
  void kill();
  std::int64_t pid() const noexcept;  // -1 when the launch failed
  // Why the launch failed; none when the program started.
  const std::optional<Error>& launchError() const noexcept { return launchError_; }

  // Waits until `count` lines have come or the output ended; true when they came.
  bool waitLines(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Waits for a line that satisfies `match`, looking from line `from` on; its index, or none.
  std::optional<std::size_t> waitFor(const std::function<bool(const std::string&)>& match, std::size_t from = 0,
                                     std::chrono::milliseconds limit = std::chrono::seconds(60));
  std::vector<std::string> lines();
  std::string output();  // every byte of standard output read so far
  std::string errors();

  // The exit status once the program has ended within `limit` (128 + the number of a signal that
  // ended it), or none. Once it is told, everything the program wrote has been read, unless reading
  // was stopped or something it left running holds its output open (then a minute at most).
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  void readOutput(std::optional<std::filesystem::path> log);
  void readErrors();

  std::unique_ptr<platform::ObservedProcess> process_;
  std::optional<Error> launchError_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::string output_;
  std::string partial_;
  std::string errors_;
  bool outputEnded_ = false;  // the end of the output read, or this side closed it
  bool errorsEnded_ = false;  // every writer of standard error has closed it
  bool paused_ = false;
  std::optional<int> status_;
  std::thread outputReader_;
  std::thread errorReader_;
};

}  // namespace korva::testsupport
