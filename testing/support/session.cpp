/*
 * Runs one program and gathers its output on background threads while the test thread sends input
 * and waits. The constructor launches it and starts one reader per pipe. The readers fill the
 * lines and texts under mutex_ and signal changed_, on which the wait methods sleep. A failed
 * launch leaves process_ null and the end flags and status already set, so every method still
 * answers. The destructor must stop the program and join the readers before the members they use
 * go away.
 */
#include "support/session.hpp"

#include <signal.h>

#include <array>
#include <fstream>
#include <utility>

#include "core/context.hpp"
#include "platform/observed_process.hpp"
#include "platform/process_environment.hpp"

namespace korva::testsupport {
namespace {

// The status a shell gives a command it cannot run.
constexpr int kNotStarted = 127;
// A safety net for the last of the output after the program's end, whatever limit the wait had.
constexpr std::chrono::seconds kDrainLimit(60);

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> environment;
  for (std::string& entry : platform::environmentEntries()) {
    // Compares only the part before '=', so PATH=/usr/bin is dropped when `extra` holds PATH.
    // Leaving it in would give the program two entries of one name.
    if (!extra.contains(entry.substr(0, entry.find('=')))) environment.push_back(std::move(entry));
  }
  for (const auto& [name, value] : extra) environment.push_back(name + "=" + value);
  return environment;
}

}  // namespace

Session::Session(SessionSpec spec) {
  const bool joined = spec.outputLog.has_value();
  auto process = platform::launchObserved({.launch = {.executable = spec.executable,
                                                      .arguments = std::move(spec.arguments),
                                                      .workingDirectory = std::move(spec.workingDirectory),
                                                      .environment = environmentWith(spec.extraEnvironment),
                                                      .inputPipe = true},
                                           .separateErrors = !joined,
                                           .outputCapacity = spec.outputCapacity,
                                           .leaveDescendants = spec.leaveDescendants});
  // No reader thread runs in this case. With both end flags and the status set, waitLines() and
  // waitFor() return without sleeping and wait() never reaches the null process_.
  if (!process) {
    launchError_ = process.error();
    errors_ = process.error().text() + "\n";
    outputEnded_ = errorsEnded_ = true;
    status_ = kNotStarted;
    return;
  }
  process_ = std::move(*process);
  // Joined output has no error pipe of its own and no thread to report its end; without this,
  // wait() would sit out the whole kDrainLimit.
  errorsEnded_ = joined;
  outputReader_ = std::thread([this, log = std::move(spec.outputLog)] { readOutput(log); });
  if (!joined) errorReader_ = std::thread([this] { readErrors(); });
}

Session::~Session() {
  if (process_) {
    (void)process_->terminate();
    (void)process_->wait(Context::background());
    process_->closeInput();
    // Wakes a reader that was told to stop reading; the output has ended otherwise.
    closeOutput();
  }
  // Destroying a std::thread that is still joinable ends the whole test process, and the readers
  // use process_ and mutex_ until they return.
  if (outputReader_.joinable()) outputReader_.join();
  if (errorReader_.joinable()) errorReader_.join();
}

void Session::send(const std::string& text) {
  if (process_) (void)process_->writeInput(text);
}

void Session::closeInput() {
  if (process_) process_->closeInput();
}

void Session::closeOutput() {
  if (process_) process_->closeOutput();
  const std::lock_guard lock(mutex_);
  // Set under the lock so that a reader asleep in stopReading()'s pause, and any waiting test,
  // sees the change and wakes.
  outputEnded_ = true;
  changed_.notify_all();
}

void Session::stopReading() {
  const std::lock_guard lock(mutex_);
  paused_ = true;
}

std::size_t Session::unreadOutput() {
  if (!process_) return 0;
  auto fill = process_->outputFill();
  return fill ? fill->unread : 0;
}

std::size_t Session::outputCapacity() {
  if (!process_) return 0;
  auto fill = process_->outputFill();
  return fill ? fill->capacity : 0;
}

// Tests run these programs on Linux only; the seam has no signals of its own to send.
void Session::signal(int number) {
  // The leading :: names the system call; a plain kill would find this class's own method.
  if (process_) ::kill(static_cast<pid_t>(process_->id()), number);
}

void Session::kill() {
  if (process_) (void)process_->terminate();
}

std::int64_t Session::pid() const noexcept { return process_ ? process_->id() : -1; }

void Session::readOutput(std::optional<std::filesystem::path> log) {
  std::ofstream sink;
  if (log) sink.open(*log, std::ios::binary | std::ios::app);
  std::array<char, 16384> buffer{};
  for (;;) {
    {
      // Parks the reader while reading is stopped. The lock is dropped before the blocking read,
      // or lines() and the waits would hang until the program wrote something.
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !paused_ || outputEnded_; });
      if (outputEnded_) return;
    }
    auto count = process_->readOutput(buffer);
    const std::lock_guard lock(mutex_);
    if (!count || *count == 0) {
      // A last line without a newline still counts: "a\nb" ends as two lines, "a\n" as one.
      if (!partial_.empty()) lines_.push_back(std::exchange(partial_, ""));
      outputEnded_ = true;
      changed_.notify_all();
      return;
    }
    if (log) {
      // Flushed for each chunk, so that a test reading the log while the program runs finds what
      // has come so far.
      sink.write(buffer.data(), static_cast<std::streamsize>(*count)).flush();
      continue;
    }
    output_.append(buffer.data(), *count);
    partial_.append(buffer.data(), *count);
    // A read can end in the middle of a line. After "he" and then "llo\nwor", the loop stores
    // "hello" and keeps "wor" in partial_ for the next read.
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
      lines_.push_back(partial_.substr(0, end));
      partial_.erase(0, end + 1);
    }
    changed_.notify_all();
  }
}

void Session::readErrors() {
  std::array<char, 4096> buffer{};
  for (;;) {
    auto count = process_->readErrors(buffer);
    const std::lock_guard lock(mutex_);
    if (!count || *count == 0) {
      errorsEnded_ = true;
      changed_.notify_all();
      return;
    }
    // No notify here: the waits look at errorsEnded_, not at the text.
    errors_.append(buffer.data(), *count);
  }
}

bool Session::waitLines(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return lines_.size() >= count || outputEnded_; });
  return lines_.size() >= count;
}

std::optional<std::size_t> Session::waitFor(const std::function<bool(const std::string&)>& match, std::size_t from,
                                            std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<std::size_t> found;
  // Each wake looks again from `from`, under the lock. `match` must therefore not call this
  // session's methods, which would lock the same mutex a second time.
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
  const std::lock_guard lock(mutex_);
  return lines_;
}

std::string Session::output() {
  const std::lock_guard lock(mutex_);
  return output_;
}

std::string Session::errors() {
  const std::lock_guard lock(mutex_);
  return errors_;
}

std::optional<int> Session::wait(std::chrono::milliseconds limit) {
  {
    const std::lock_guard lock(mutex_);
    // The status is kept from the first successful wait. A wait that ran out stores nothing, so it
    // can be repeated.
    if (status_) return status_;
  }
  auto status = process_->wait(Context::background().withTimeout(limit));
  if (!status) return std::nullopt;
  // What it wrote last is read before anyone looks. A process it left running could hold the pipes
  // open, so this wait is bounded too.
  std::unique_lock lock(mutex_);
  // A paused reader will not reach the end of the output, so the pause counts as done here;
  // otherwise each such wait would last the full minute.
  changed_.wait_for(lock, kDrainLimit, [this] { return (outputEnded_ || paused_) && errorsEnded_; });
  status_ = *status;
  return status_;
}

}  // namespace korva::testsupport
