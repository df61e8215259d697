#pragma once
// One of the real executables kept running while a test talks to it: lines to its standard input,
// its standard output read line by line as it comes, signals, and its end.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korva::e2e {

class Session {
 public:
  Session(const std::string& executable, const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& extraEnvironment, const std::string& workingDirectory);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();  // kills and reaps the process if it still runs

  void send(const std::string& text);
  void closeInput();
  // Closes this side of the process's standard output: its next write finds a closed pipe.
  void closeOutput();
  // Stops reading the process's standard output, as a front end that hangs would, and shrinks the
  // pipe to one page so that it fills after a few lines.
  void stopReading();
  // Bytes written to standard output and not read (the pipe's fill), and the pipe's size.
  std::size_t unreadBytes();
  std::size_t pipeSize();
  void signal(int number);
  pid_t pid() const noexcept { return pid_; }

  // Waits until `count` lines have come or the process's output ended; true when they came.
  bool waitLines(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Waits for a line that satisfies `match`, looking from line `from` on; its index, or none.
  std::optional<std::size_t> waitFor(const std::function<bool(const std::string&)>& match, std::size_t from = 0,
                                     std::chrono::milliseconds limit = std::chrono::seconds(60));
  std::vector<std::string> lines();
  std::string errors();

  // The exit status once the process has ended within `limit` (-1 for a signal), or none.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  void readOutput();
  void readErrors();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errorsFd_ = -1;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::string partial_;
  std::string errors_;
  bool outputEnded_ = false;
  bool paused_ = false;
  bool errorsEnded_ = false;  // every writer of standard error has closed it
  std::optional<int> status_;
  std::thread outputReader_;
  std::thread errorReader_;
};

}  // namespace korva::e2e
