#pragma once
// This process's standard input, read so that the end of a context stops a waiting read, and the
// one process-wide setting that standard output needs: a closed pipe must come back as a write error
// that the program reports, not as a signal that ends it.
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "core/context.hpp"
#include "core/error.hpp"

namespace korva::platform {

class InputStream {
 public:
  virtual ~InputStream() = default;
  // Reads what is there, up to `buffer.size()` bytes; 0 at the end of input. Fails with a read error
  // or, without reading anything, with kInputAbandoned once `context` has ended.
  virtual Result<std::size_t> read(const Context& context, std::span<char> buffer) = 0;
};

inline constexpr std::string_view kInputAbandoned = "input abandoned";

// Standard input; one reader at a time.
Result<std::unique_ptr<InputStream>> standardInput();

inline constexpr std::string_view kOutputAbandoned = "output abandoned";
inline constexpr std::string_view kOutputStalled = "write /dev/stdout: timed out";
// A write of at most this many bytes goes out in one piece (POSIX: PIPE_BUF), so a line that short is
// never cut in half by a failure or a reader that stopped reading.
inline constexpr std::size_t kWholeWrite = 4096;

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Writes every byte of `data`, or fails: with the platform's write error (for a closed pipe
  // "write /dev/stdout: broken pipe"), with kOutputStalled when the deadline of `context` passes while
  // nobody makes room for the bytes, or with kOutputAbandoned once `context` is cancelled. Bytes are
  // written unbuffered, so nothing is left behind for the end of the process to flush.
  virtual Status write(const Context& context, std::string_view data) = 0;
};

// Standard output; one writer at a time.
Result<std::unique_ptr<OutputStream>> standardOutput();

// Makes standard output and standard error carry the program's bytes unchanged: a status line ends
// with one line feed on every platform (Windows' text mode would write CR LF). Called once by the
// command front before anything is written.
void binaryStandardStreams();

// Writing to a closed pipe fails with the platform's "broken pipe" instead of ending the process.
// Programs this one starts still get the default handling (the process seam resets it).
void ignoreBrokenPipe();

}  // namespace korva::platform
