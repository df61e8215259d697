#pragma once
// This side's end of a launched program's output pipe, which one thread reads while any other may
// close it. Closing a handle does not end a synchronous ReadFile() blocked on it in another thread
// (the close itself waits for the read), so the closer cancels that read with CancelSynchronousIo(),
// again until the reader has left: the cancel finds nothing when it comes just before the read
// starts. Then it closes.
#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>

#include "core/error.hpp"
#include "platform/process.hpp"
#include "platform/windows/handle.hpp"

namespace korva::platform {

// One synchronous read of this side's end of a pipe; 0 once every writer has closed its end.
Result<std::size_t> readPipe(HANDLE pipe, std::span<char> buffer);

class OutputPipe {
 public:
  explicit OutputPipe(Handle reading) : reading_(std::move(reading)) {}
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;

  // Blocks for the next bytes; 0 at the end of the output or once closed.
  Result<std::size_t> read(std::span<char> buffer);
  // Returns once the pipe's end is closed, a reader woken and gone.
  void close();
  Result<OutputFill> fill();

 private:
  Handle reading_;
  Handle reader_;  // the thread in read(), for the cancel; kept for the next read
  DWORD readerId_ = 0;
  std::mutex mutex_;
  std::condition_variable left_;
  bool inRead_ = false;  // a reader is in ReadFile() on reading_
  bool closed_ = false;
};

}  // namespace korva::platform
