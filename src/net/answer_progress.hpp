#pragma once
// What one exchange learns while its answer arrives, line by line of the head and chunk by chunk of
// the body; plain text in, so the rules are tested without a transfer.
#include <string>
#include <string_view>

namespace korva::net {

struct AnswerProgress {
  std::string body;
  bool oversize = false;
  int status = 0;         // of the head being read
  bool location = false;  // that head names a location
  bool headDone = false;  // a final (non-1xx) head has ended: failures from here on are body failures
  bool redirect = false;  // refused without reading its body
};

// One line of a head, its line ending included. False ends the transfer: the head of a redirect
// with a location has ended, and none of its body is read.
bool readHeadLine(AnswerProgress& progress, std::string_view line);

// One chunk of the body; false once more than kLargestBody bytes have come (one byte past the limit
// tells an oversized answer, and reading more would only waste time).
bool readBodyChunk(AnswerProgress& progress, std::string_view chunk);

}  // namespace korva::net
