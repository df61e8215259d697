#pragma once
// Runs one of the real executables with given arguments, environment additions and standard input,
// and collects what it printed and how it ended.
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace korva::e2e {

struct Outcome {
  int exitStatus = -1;  // -1 when it ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

struct Launch {
  std::string executable;
  std::vector<std::string> arguments;
  std::string input;                          // written to standard input, which is then closed
  std::map<std::string, std::string> extraEnvironment;
  std::string workingDirectory;               // empty: the test's own
  std::chrono::milliseconds timeLimit{30000};  // killed after this
};

Outcome run(const Launch& launch);

}  // namespace korva::e2e
