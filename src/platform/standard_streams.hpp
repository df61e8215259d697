#pragma once
// This process's standard input, read so that the end of a context stops a waiting read, and the
// one process-wide setting that standard output needs: a closed pipe must come back as a write error
// that the program reports, not as a signal that ends it.
#include <cstddef>
#include <memory>
#include <span>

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

// Makes standard output and standard error carry the program's bytes unchanged: a status line ends
// with one line feed on every platform (Windows' text mode would write CR LF). Called once by the
// command front before anything is written.
void binaryStandardStreams();

// Writing to a closed pipe fails with the platform's "broken pipe" instead of ending the process.
// Programs this one starts still get the default handling (the process seam resets it).
void ignoreBrokenPipe();

}  // namespace korva::platform
