#pragma once
// This side's end of a launched program's output pipe, which one thread reads while any other may
// close it. A close from another thread cannot wake a read() blocked on the same descriptor (on Linux
// the read neither returns nor lets the writer see a broken pipe), so this end does not block and an
// empty pipe is waited for in poll() on the pipe and on a wake-up event; the closer raises the event,
// waits until the reader has left, and closes.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>

#include "core/error.hpp"
#include "platform/platform.hpp"
#include "platform/posix/descriptor.hpp"
#include "platform/process.hpp"

namespace korva::platform {

class OutputPipe {
 public:
  // `wake` is an eventfd of outputWake().
  OutputPipe(Descriptor reading, Descriptor wake, Path executable)
      : reading_(std::move(reading)), wake_(std::move(wake)), executable_(std::move(executable)) {}
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;

  // Blocks for the next bytes; 0 at the end of the output or once closed.
  Result<std::size_t> read(std::span<char> buffer);
  // Returns once the pipe's end is closed, a reader woken and gone.
  void close();
  Result<OutputFill> fill();

 private:
  Descriptor reading_;
  Descriptor wake_;  // readable once close() has begun
  Path executable_;
  std::mutex mutex_;
  std::condition_variable left_;
  bool inRead_ = false;  // a reader is in poll() or read() on reading_
  bool closed_ = false;
};

// The wake-up event of an OutputPipe, made before the launch so that its failure leaves nothing
// running.
Result<Descriptor> outputWake();

}  // namespace korva::platform
