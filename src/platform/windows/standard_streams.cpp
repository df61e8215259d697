#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/thread_name.hpp"
#include "platform/windows/system_error.hpp"

namespace korva::platform {
namespace {

// A read of standard input cannot be interrupted on Windows in every case: a pipe offers no
// readiness to wait for, CancelSynchronousIo misses a read that has not begun yet, and Wine cancels
// none. So one reader thread does the blocking reads, one at a time and only when asked, and a
// caller waits for its bytes or for the end of its context, whichever comes first. Bytes read after
// a caller gave up wait for the next read.
struct Shared {
  std::mutex lock;
  std::condition_variable changed;
  std::string pending;
  bool wanted = false;  // a caller waits and nothing is pending
  bool ended = false;
  std::optional<Error> error;
  bool stop = false;
  HANDLE thread = nullptr;  // the reader's own handle, to cancel its read when the stream goes
};

constexpr DWORD kChunk = 64 * 1024;

// The calling thread's own handle (GetCurrentThread is only a stand-in), so that another thread can
// cancel a blocking call it makes.
HANDLE ownThreadHandle() {
  HANDLE self = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  return self;
}

// Ends a stream's worker: tells it to stop, cancels the call it may be blocked in, and leaves it to
// end on its own (under Wine, or when the cancellation comes before the call, only the other end of
// the pipe can end it); the worker owns its share of the state.
template <class Shared>
void releaseWorker(const std::shared_ptr<Shared>& shared, std::thread& worker) {
  if (!worker.joinable()) return;
  HANDLE thread = nullptr;
  {
    std::lock_guard lock(shared->lock);
    shared->stop = true;
    thread = std::exchange(shared->thread, nullptr);
  }
  shared->changed.notify_all();
  if (thread != nullptr) {
    ::CancelSynchronousIo(thread);
    ::CloseHandle(thread);
  }
  worker.detach();
}

void readLoop(const std::shared_ptr<Shared>& shared, HANDLE input) {
  HANDLE self = ownThreadHandle();
  {
    std::lock_guard lock(shared->lock);
    shared->thread = self;
  }
  std::string chunk(kChunk, '\0');
  for (;;) {
    {
      std::unique_lock lock(shared->lock);
      shared->changed.wait(lock, [&] { return shared->stop || shared->wanted; });
      if (shared->stop) return;
    }
    DWORD count = 0;
    const bool read = ::ReadFile(input, chunk.data(), kChunk, &count, nullptr);
    const DWORD code = read ? ERROR_SUCCESS : ::GetLastError();
    std::lock_guard lock(shared->lock);
    if (shared->stop) return;
    if (read && count > 0) {
      shared->pending.append(chunk.data(), count);
      shared->wanted = false;
    } else if (read || code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) {
      shared->ended = true;
    } else if (code != ERROR_OPERATION_ABORTED) {
      shared->error = systemError("read stdin", code);
    }
    shared->changed.notify_all();
    if (shared->ended || shared->error) return;
  }
}

class WindowsStandardInput final : public InputStream {
 public:
  WindowsStandardInput() = default;
  WindowsStandardInput(const WindowsStandardInput&) = delete;
  WindowsStandardInput& operator=(const WindowsStandardInput&) = delete;

  ~WindowsStandardInput() override { releaseWorker(shared_, reader_); }

  Result<std::size_t> read(const Context& context, std::span<char> buffer) override {
    if (context.done()) return fail(kInputAbandoned);
    if (!reader_.joinable()) {
      const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
      // No standard input at all reads as its end.
      if (input == nullptr || input == INVALID_HANDLE_VALUE) return 0;
      try {
        reader_ = std::thread([shared = shared_, input] {
          nameThisThread("input reader");
          readLoop(shared, input);
        });
      } catch (const std::system_error& error) {
        return fail(Error(std::string("read stdin: ") + error.what(), Error::Kind::platform));
      }
    }
    auto registration = context.onCancel([shared = shared_] {
      std::lock_guard lock(shared->lock);
      shared->changed.notify_all();
    });
    std::unique_lock lock(shared_->lock);
    for (;;) {
      if (!shared_->pending.empty()) {
        const std::size_t count = std::min(buffer.size(), shared_->pending.size());
        std::copy_n(shared_->pending.begin(), count, buffer.begin());
        shared_->pending.erase(0, count);
        return count;
      }
      if (shared_->error) return fail(*shared_->error);
      if (shared_->ended) return 0;
      if (context.done()) return fail(kInputAbandoned);
      if (!shared_->wanted) {
        shared_->wanted = true;
        shared_->changed.notify_all();
      }
      if (auto left = context.remaining()) {
        shared_->changed.wait_for(lock, *left);
      } else {
        shared_->changed.wait(lock);
      }
    }
  }

 private:
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread reader_;
};

// A write to a pipe blocks until the reader makes room, and Wine cancels no synchronous write. So
// one writer thread does the blocking writes, one job at a time, and a caller waits for its job or
// for the end of its context. A job given up on is left to finish or fail on its own; a later write
// waits for it first, within its own context, so the bytes keep their order.
struct OutputShared {
  std::mutex lock;
  std::condition_variable changed;
  std::string job;
  bool busy = false;
  std::optional<Error> result;  // of the last job, once it is done
  bool stop = false;
  HANDLE thread = nullptr;  // the writer's own handle, to cancel its write when the stream goes
};

void writeLoop(const std::shared_ptr<OutputShared>& shared, HANDLE output) {
  HANDLE self = ownThreadHandle();
  {
    std::lock_guard lock(shared->lock);
    shared->thread = self;
  }
  for (;;) {
    std::string job;
    {
      std::unique_lock lock(shared->lock);
      shared->changed.wait(lock, [&] { return shared->stop || (shared->busy && !shared->job.empty()); });
      if (shared->stop) return;
      job = std::move(shared->job);
      shared->job.clear();
    }
    std::optional<Error> failure;
    std::string_view rest = job;
    while (!rest.empty() && !failure) {
      DWORD written = 0;
      const auto wanted = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 20));
      if (!::WriteFile(output, rest.data(), wanted, &written, nullptr)) {
        const DWORD code = ::GetLastError();
        // A reader that closed its end reads as the broken pipe it is on every platform.
        failure = code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE
                      ? Error("write /dev/stdout: broken pipe", Error::Kind::platform)
                      : systemError("write stdout", code);
      }
      rest.remove_prefix(written);
    }
    std::lock_guard lock(shared->lock);
    shared->result = std::move(failure);
    shared->busy = false;
    shared->changed.notify_all();
  }
}

class WindowsStandardOutput final : public OutputStream {
 public:
  WindowsStandardOutput() = default;
  WindowsStandardOutput(const WindowsStandardOutput&) = delete;
  WindowsStandardOutput& operator=(const WindowsStandardOutput&) = delete;

  ~WindowsStandardOutput() override { releaseWorker(shared_, writer_); }

  Status write(const Context& context, std::string_view data) override {
    if (data.empty()) return {};
    if (!writer_.joinable()) {
      const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
      if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return fail(Error("write /dev/stdout: broken pipe", Error::Kind::platform));
      }
      try {
        writer_ = std::thread([shared = shared_, output] {
          nameThisThread("output writer");
          writeLoop(shared, output);
        });
      } catch (const std::system_error& error) {
        return fail(Error(std::string("write stdout: ") + error.what(), Error::Kind::platform));
      }
    }
    auto registration = context.onCancel([shared = shared_] {
      std::lock_guard lock(shared->lock);
      shared->changed.notify_all();
    });
    std::unique_lock lock(shared_->lock);
    bool submitted = false;
    for (;;) {
      if (!shared_->busy) {
        if (submitted) {
          if (shared_->result) return fail(*shared_->result);
          return {};
        }
        // The job before, given up on, has ended: a failure of it is this one's too.
        if (shared_->result) return fail(*shared_->result);
        shared_->job.assign(data);
        shared_->busy = true;
        submitted = true;
        shared_->changed.notify_all();
        continue;
      }
      if (context.cancelled()) return fail(kOutputAbandoned);
      if (context.done()) return fail(kOutputStalled);
      if (auto left = context.remaining()) {
        shared_->changed.wait_for(lock, *left);
      } else {
        shared_->changed.wait(lock);
      }
    }
  }

 private:
  std::shared_ptr<OutputShared> shared_ = std::make_shared<OutputShared>();
  std::thread writer_;
};

}  // namespace

Result<std::unique_ptr<InputStream>> standardInput() { return std::make_unique<WindowsStandardInput>(); }

Result<std::unique_ptr<OutputStream>> standardOutput() { return std::make_unique<WindowsStandardOutput>(); }

void binaryStandardStreams() {
  // Text mode would turn every line feed into CR LF and stop reading input at a Ctrl+Z byte.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // A console then shows the UTF-8 we write as such; pipes and files get the bytes unchanged anyway.
  ::SetConsoleOutputCP(CP_UTF8);
}

// Windows raises no signal for a closed pipe: the write itself fails, which is what is wanted.
void ignoreBrokenPipe() {}

}  // namespace korva::platform
