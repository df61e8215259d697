/*
 * Sorts the incoming lines and chunks of one answer into a single AnswerProgress, which carries
 * the state from call to call. A false return asks for the transfer to stop, and the flag set just
 * before it tells why.
 */
#include "net/answer_progress.hpp"

#include <algorithm>
#include <charconv>

#include "core/ascii.hpp"
#include "net/transfer.hpp"

namespace korva::net {
namespace {

bool redirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

bool readHeadLine(AnswerProgress& progress, std::string_view line) {
  if (progress.headDone) return true;  // trailers of a chunked body
  if (line.starts_with("HTTP/")) {
    // Each status line starts a new head, so nothing from an interim 100 leaks into the 200 after
    // it. An unreadable code leaves 0.
    progress.status = 0;
    progress.location = false;
    if (std::size_t space = line.find(' '); space != std::string_view::npos) {
      std::string_view code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), progress.status);
    }
  } else if (line == "\r\n" || line == "\n") {
    if (progress.status >= 100 && progress.status < 200) return true;  // an interim answer
    progress.headDone = true;
    // A redirect without a usable location goes on as an ordinary answer with its status.
    if (redirectStatus(progress.status) && progress.location) {
      progress.redirect = true;
      return false;
    }
  } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    bool blank = value.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (ascii::equalIgnoringCase(line.substr(0, colon), "location") && !blank) progress.location = true;
  }
  return true;
}

bool readBodyChunk(AnswerProgress& progress, std::string_view chunk) {
  // With 10 bytes left below the limit, room is 11: a chunk of 100 adds 11 and trips the check.
  // The body never exceeds the limit by more than that one byte, so the subtraction cannot wrap.
  std::size_t room = kLargestBody + 1 - progress.body.size();
  progress.body.append(chunk.data(), std::min(chunk.size(), room));
  if (progress.body.size() > kLargestBody) {
    progress.oversize = true;
    return false;
  }
  return true;
}

}  // namespace korva::net
