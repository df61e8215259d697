/*
 * Runs a program as a child process with its three standard streams on pipes, so that a test can
 * talk to it while it runs. One thread splits the child's output into lines and another gathers
 * its errors. Both store under mu_, and changed_ wakes the callers waiting for a line, an index or
 * the end. Input is written directly by the caller. The destructor kills a child still running,
 * then ends and joins both threads before the last descriptor is closed.
 */
#include "e2e/session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace korva::e2e {

Session::Session(const std::string& executable, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& extraEnvironment, const std::string& workingDirectory) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps these ends out of other children. One that inherited a write end would
  // hold the pipe open, and the readers would not see its end. dup2 clears the flag on the child's
  // own 0, 1 and 2.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // An inherited entry whose name is overridden is dropped, so the child does not get both
    // values.
    if (!extraEnvironment.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [name, value] : extraEnvironment) environment.push_back(name + "=" + value);
  std::vector<char*> argv{const_cast<char*>(executable.c_str())};
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers lead into the strings of environment, which must not change from here until
  // execve.
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The test never dies of a write to a process that has gone.
  ::signal(SIGPIPE, SIG_IGN);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // An ignored signal stays ignored across execve, so the child puts SIGPIPE back to its default.
  // Failures leave through _exit, which skips the exit handlers copied from the test: 126 for the
  // directory, 127 for the program.
  if (pid_ == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
    ::execve(executable.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  input_ = in[1];
  output_ = out[0];
  errorsFd_ = err[0];
  outputReader_ = std::thread([this] { readOutput(); });
  errorReader_ = std::thread([this] { readErrors(); });
}

Session::~Session() {
  if (!wait(std::chrono::milliseconds(0))) {
    ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(30));
  }
  closeInput();
  // Needed before the join: it also releases a reader that stopReading has paused.
  closeOutput();
  outputReader_.join();
  errorReader_.join();
  ::close(errorsFd_);
}

// Repeats after a short write. If the child has gone, the write fails and the rest of the text is
// dropped without an error.
void Session::send(const std::string& text) {
  std::size_t written = 0;
  while (input_ >= 0 && written < text.size()) {
    ssize_t n = ::write(input_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
}

void Session::closeInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

void Session::stopReading() {
  std::lock_guard lock(mu_);
  paused_ = true;
  if (output_ >= 0) (void)::fcntl(output_, F_SETPIPE_SZ, 4096);
}

std::size_t Session::unreadBytes() {
  std::lock_guard lock(mu_);
  int count = 0;
  if (output_ < 0 || ::ioctl(output_, FIONREAD, &count) != 0) return 0;
  return static_cast<std::size_t>(count);
}

std::size_t Session::pipeSize() {
  std::lock_guard lock(mu_);
  const int size = output_ < 0 ? -1 : ::fcntl(output_, F_GETPIPE_SZ);
  return size < 0 ? 0 : static_cast<std::size_t>(size);
}

// The reader polls and reads without the lock, so closing the descriptor here could pull it away
// in mid-read.
void Session::closeOutput() {
  std::lock_guard lock(mu_);
  outputEnded_ = true;  // the reader closes the pipe on its next turn
  changed_.notify_all();
}

void Session::signal(int number) { ::kill(pid_, number); }

void Session::readOutput() {
  char buffer[4096];
  for (;;) {
    {
      std::unique_lock lock(mu_);
      // Tested before the pause, so a paused reader can still be told to end.
      if (outputEnded_ && output_ >= 0) {
        ::close(output_);
        output_ = -1;
        return;
      }
      if (paused_) {
        changed_.wait_for(lock, std::chrono::milliseconds(50));
        continue;
      }
    }
    pollfd fd{output_, POLLIN, 0};
    // The 50 ms limit brings the loop back to the flags even when the child is silent.
    if (::poll(&fd, 1, 50) <= 0) continue;
    ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard lock(mu_);
    if (n <= 0) {
      // A last line without a line break still counts as a line.
      if (!partial_.empty()) lines_.push_back(std::exchange(partial_, ""));
      outputEnded_ = true;
      ::close(output_);
      output_ = -1;
      changed_.notify_all();
      return;
    }
    partial_.append(buffer, static_cast<std::size_t>(n));
    // A read may end in mid-line: "ab\ncd" stores "ab" and keeps "cd", which a later "e\n"
    // completes to "cde".
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
      lines_.push_back(partial_.substr(0, end));
      partial_.erase(0, end + 1);
    }
    changed_.notify_all();
  }
}

void Session::readErrors() {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(errorsFd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard lock(mu_);
    if (n <= 0) {
      errorsEnded_ = true;
      changed_.notify_all();
      return;
    }
    errors_.append(buffer, static_cast<std::size_t>(n));
  }
}

bool Session::waitLines(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, limit, [&] { return lines_.size() >= count || outputEnded_; });
  return lines_.size() >= count;
}

std::optional<std::size_t> Session::waitFor(const std::function<bool(const std::string&)>& match, std::size_t from,
                                            std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  std::optional<std::size_t> found;
  // Every wake scans again from the same index. match runs with mu_ held, so it must not call back
  // into this session.
  changed_.wait_for(lock, limit, [&] {
    for (std::size_t i = from; i < lines_.size(); ++i) {
      if (match(lines_[i])) {
        found = i;
        return true;
      }
    }
    return outputEnded_;
  });
  return found;
}

std::vector<std::string> Session::lines() {
  std::lock_guard lock(mu_);
  return lines_;
}

std::string Session::errors() {
  std::lock_guard lock(mu_);
  return errors_;
}

std::optional<int> Session::wait(std::chrono::milliseconds limit) {
  // A child can be reaped once, so its status is kept for later calls.
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // Exit code 3 gives 3, and death by a signal gives -1.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      // What it wrote last may still be in the pipe: let the reader take it before anyone looks. A
      // process it left behind could hold the pipe open, so the wait is bounded.
      std::unique_lock lock(mu_);
      changed_.wait_for(lock, std::chrono::seconds(5), [&] { return errorsEnded_ && outputEnded_; });
      return status_;
    }
    // Checked after waitpid, so a limit of zero still makes one attempt.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace korva::e2e
