#include "net/answer_progress.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/transfer.hpp"

namespace korva::net {
namespace {

// The head as the transfer library hands it over, one line at a time.
TEST(AnswerHead, ReadsStatusLocationAndTheHeadsEnd) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    bool keepsGoing;  // the last line's verdict
    int status;
    bool headDone;
    bool redirect;
  };
  const std::vector<Case> cases{
      {"a 200 head", {"HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n", "\r\n"}, true, 200, true, false},
      {"a redirect with a location stops before its body",
       {"HTTP/1.1 302 Found\r\n", "Location: https://elsewhere/\r\n", "\r\n"}, false, 302, true, true},
      {"the header name in any case", {"HTTP/1.1 301 Moved\r\n", "lOcAtIoN: /x\r\n", "\r\n"}, false, 301, true, true},
      {"every redirect status",
       {"HTTP/1.1 308 Permanent\r\n", "Location: /x\r\n", "\n"}, false, 308, true, true},
      {"a blank location is none", {"HTTP/1.1 307 Temporary\r\n", "Location:  \t\r\n", "\r\n"}, true, 307, true, false},
      {"a redirect status without a location is an answer", {"HTTP/1.1 303 See Other\r\n", "\r\n"}, true, 303, true, false},
      {"a location on a status that is no redirect", {"HTTP/1.1 201 Created\r\n", "Location: /x\r\n", "\r\n"}, true, 201, true, false},
      {"an interim head is skipped, and its location forgotten",
       {"HTTP/1.1 100 Continue\r\n", "Location: /x\r\n", "\r\n", "HTTP/1.1 302 Found\r\n", "\r\n"}, true, 302, true, false},
      {"the final head's status counts", {"HTTP/1.1 103 Early Hints\r\n", "\r\n", "HTTP/2 404 \r\n", "\r\n"}, true, 404, true, false},
      {"trailers after the head change nothing",
       {"HTTP/1.1 200 OK\r\n", "\r\n", "HTTP/1.1 302 Found\r\n", "Location: /x\r\n", "\r\n"}, true, 200, true, false},
      {"an unreadable status is 0", {"HTTP/1.1 abc\r\n", "\r\n"}, true, 0, true, false},
      {"a head still arriving", {"HTTP/1.1 301 Moved\r\n", "Location: /x\r\n"}, true, 301, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerProgress progress;
    bool keepsGoing = true;
    for (const std::string& line : c.lines) keepsGoing = readHeadLine(progress, line);
    EXPECT_EQ(keepsGoing, c.keepsGoing);
    EXPECT_EQ(progress.status, c.status);
    EXPECT_EQ(progress.headDone, c.headDone);
    EXPECT_EQ(progress.redirect, c.redirect);
  }
}

TEST(AnswerBody, KeepsOneBytePastTheLimitAndStops) {
  AnswerProgress progress;
  EXPECT_TRUE(readBodyChunk(progress, std::string(kLargestBody - 1, 'a')));
  EXPECT_TRUE(readBodyChunk(progress, "b"));
  EXPECT_FALSE(progress.oversize);
  EXPECT_FALSE(readBodyChunk(progress, "cd"));
  EXPECT_TRUE(progress.oversize);
  EXPECT_EQ(progress.body.size(), kLargestBody + 1);
  EXPECT_EQ(progress.body.back(), 'c');
}

}  // namespace
}  // namespace korva::net
