#pragma once
// One companion process driven as a desktop front end drives it: commands as JSON lines to its
// standard input, its output read line by line on a thread of its own. The callbacks run on that
// thread; the dashboard passes them on to its I/O thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/error.hpp"
#include "platform/process.hpp"

namespace korva::dashboard {

// A line longer than this is cut there; a status line is far shorter.
inline constexpr std::size_t kLongestLine = 64 * 1024;

inline constexpr std::string_view kNoOutputReader = "cannot start a thread to read the companion's output";

struct CompanionEvents {
  std::function<void(std::string line)> line;  // each line of output, without its line feed
  std::function<void(int status)> ended;       // once, after the last line: the exit status
};

class Companion {
 public:
  // Launches the program; `spec` gets an input pipe.
  static Result<std::unique_ptr<Companion>> start(platform::LaunchSpec spec, CompanionEvents events);
  Companion(const Companion&) = delete;
  Companion& operator=(const Companion&) = delete;
  // Ends the program if it still runs, and waits for the reading thread.
  ~Companion();

  // Writes `{"command":"<command>"}` and a line feed.
  Status send(std::string_view command);
  // Closes its standard input, which it takes as "quit".
  void closeInput();
  // Ends it at once.
  void terminate();

 private:
  Companion(std::unique_ptr<platform::Process> process, CompanionEvents events);
  void read();

  std::unique_ptr<platform::Process> process_;
  CompanionEvents events_;
  std::thread reader_;
};

// The command line of `run --desktop` for a companion directory, with the participant executable
// when one is given.
std::vector<std::string> runArguments(const std::string& dataDirectory, const std::string& nodeBinary);

}  // namespace korva::dashboard
