/*
 * Checks how an invitation file is read and judged, and how RFC 3339 times are parsed. Most cases
 * write a small JSON file into a temporary directory and hand its path to readInvitation together
 * with fixed settings and a fixed current time, so no result depends on the real clock. Failures
 * fall into three groups with a text each: the path cannot be read, the content does not fit this
 * wallet, or the lifetime is wrong. The last test calls the time parser directly.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "pairing/invitation.hpp"
#include "support/temporary_directory.hpp"

namespace korva {
using namespace korva::pairing;
namespace {

namespace fs = std::filesystem;

const Settings kSettings{"https://wallet.test:8443", "0x" + std::string(64, 'a')};
// This instant is 2027-01-15T08:00:00Z; the written dates in the lifetime table are chosen around
// it.
const Instant kNow = Instant::fromMillis(1'800'000'000'000);
const std::string kToken(32, 't');

class InvitationFile : public ::testing::Test {
 protected:
  testsupport::TemporaryDirectory scratch;
  // Refers to the path held by scratch, so scratch must stay declared first: members are
  // initialised in the order of their declaration.
  const fs::path& dir = scratch.path();

  // Each call overwrites the same file. The unnamed stream is destroyed at the end of its
  // statement, which flushes and closes the file before the path is returned.
  std::string write(const std::string& content) {
    fs::path path = dir / "invite.json";
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  // The JSON is pasted together without escaping, so a case can put a raw escape sequence into the
  // token. expiresMember brings its own leading comma; an empty string leaves the member out
  // altogether.
  static std::string invitation(const std::string& origin, const std::string& token, const std::string& expiresMember) {
    return R"({"version":1,"walletOrigin":")" + origin + R"(","pairingToken":")" + token + "\"" + expiresMember + "}";
  }
  // The base repeats the value of kNow, so ms is the distance from the test's current time and may
  // be negative.
  static std::string millisAhead(std::int64_t ms) {
    return ",\"expiresAt\":" + std::to_string(1'800'000'000'000 + ms);
  }
};

// Trailing spaces are legal JSON whitespace, so padding changes nothing but the size. 16384 bytes
// are read; one more is refused as unreadable, not as an invalid invitation.
TEST_F(InvitationFile, IsLimitedTo16384Bytes) {
  std::string body = invitation(kSettings.walletOrigin, kToken, millisAhead(60'000));
  std::string padded = body + std::string(16384 - body.size(), ' ');
  EXPECT_TRUE(readInvitation(write(padded), kSettings, kNow));
  auto tooLong = readInvitation(write(padded + " "), kSettings, kNow);
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().text(), "invitation unreadable");
}

TEST_F(InvitationFile, UnreadablePathsAreRefused) {
  for (const std::string& path : {(dir / "missing.json").string(), dir.string()}) {
    SCOPED_TRACE(path);
    auto result = readInvitation(path, kSettings, kNow);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "invitation unreadable");
  }
}

// A named pipe that nobody writes is refused at once instead of holding pair in its open.
TEST_F(InvitationFile, APipeWithoutAWriterIsUnreadableAtOnce) {
  const fs::path fifo = dir / "invite.fifo";
  // An ordinary blocking open for reading would wait here until a writer turned up, so a reader
  // that used one would hang the test instead of failing an expectation.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto result = readInvitation(fifo.string(), kSettings, kNow);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "invitation unreadable");
}

// --invite <(...) hands over /dev/fd/N, a link to a pipe whose writer is there.
TEST_F(InvitationFile, AProcessSubstitutionAndALinkAreRead) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string body = invitation(kSettings.walletOrigin, kToken, millisAhead(60'000));
  // The writer closes its end after the body, because the reader sees the end of the file only
  // once no write end is open. The lambda refers to locals, so the thread is joined before they go
  // out of scope.
  std::thread writer([&] {
    (void)!::write(ends[1], body.data(), body.size());
    ::close(ends[1]);
  });
  auto fromPipe = readInvitation("/dev/fd/" + std::to_string(ends[0]), kSettings, kNow);
  // Joining before the read end is closed keeps a reader on the pipe while the thread writes;
  // writing to a pipe without one would raise SIGPIPE.
  writer.join();
  ::close(ends[0]);
  EXPECT_TRUE(fromPipe) << fromPipe.error().text();

  const std::string file = write(body);
  fs::create_symlink(file, dir / "link.json");
  EXPECT_TRUE(readInvitation((dir / "link.json").string(), kSettings, kNow));
}

// The origin must match character for character, so a trailing slash or a capital letter in the
// host is refused. Member names are matched without regard to case. In the row with "\\t" the file
// holds a JSON escape, which becomes a real tab only when decoded.
TEST_F(InvitationFile, ContentMustMatchThisWallet) {
  struct Case {
    std::string content;
    std::string want;  // empty: accepted
  };
  // A valid lifetime in the rows that carry one, so that a refusal there must come from another
  // member.
  const std::string ahead = millisAhead(60'000);
  const Case cases[] = {
      {invitation(kSettings.walletOrigin, kToken, ahead), ""},
      {invitation(kSettings.walletOrigin + "/", kToken, ahead), "invalid wallet invitation"},
      {invitation("https://WALLET.test:8443", kToken, ahead), "invalid wallet invitation"},
      {invitation(kSettings.walletOrigin, std::string(23, 't'), ahead), "invalid wallet invitation"},
      {invitation(kSettings.walletOrigin, std::string(24, 't'), ahead), ""},
      {invitation(kSettings.walletOrigin, std::string(1024, 't'), ahead), ""},
      {invitation(kSettings.walletOrigin, std::string(1025, 't'), ahead), "invalid wallet invitation"},
      {invitation(kSettings.walletOrigin, std::string(12, 't') + " " + std::string(12, 't'), ahead),
       "invalid wallet invitation"},
      {invitation(kSettings.walletOrigin, std::string(12, 't') + "\\t" + std::string(12, 't'), ahead),
       "invalid wallet invitation"},
      {R"({"version":2,"walletOrigin":"https://wallet.test:8443","pairingToken":")" + kToken + "\"" + ahead + "}",
       "invalid wallet invitation"},
      {"{\"version\":1}" + std::string(" x"), "invalid wallet invitation"},
      {"not json", "invalid wallet invitation"},
      {R"({"VERSION":1,"WalletOrigin":"https://wallet.test:8443","PAIRINGTOKEN":")" + kToken + "\"" + ahead + "}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    auto result = readInvitation(write(c.content), kSettings, kNow);
    if (c.want.empty()) {
      EXPECT_TRUE(result) << result.error().text();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), c.want);
    }
  }
}

// The end must lie after now and at most 300 000 ms ahead, so 300 000 passes and 300 001 fails.
// 10:01+02:00 is the same instant as 08:01Z. The value in seconds, 1800000060, read as
// milliseconds falls about 21 days after the 1970 epoch and is long past.
TEST_F(InvitationFile, LifetimeMustEndWithinFiveMinutes) {
  struct Case {
    std::string expiresMember;
    bool ok;
  };
  const Case cases[] = {
      {millisAhead(60'000), true},
      {millisAhead(300'000), true},
      {millisAhead(300'001), false},
      {millisAhead(301'000), false},
      {millisAhead(0), false},  // must lie strictly after now
      {millisAhead(-1), false},
      {",\"expiresAt\":0", false},
      {",\"expiresAt\":null", false},
      {"", false},
      {",\"expiresAt\":1800000060", false},  // seconds instead of milliseconds
      {",\"expiresAt\":1800000060000.0", false},
      {",\"expiresAt\":\"2027-01-15T08:01:00Z\"", true},  // 60 s after kNow
      {",\"expiresAt\":\"2027-01-15T10:01:00+02:00\"", true},
      {",\"expiresAt\":\"2027-01-15T08:01:00.999999999Z\"", true},
      {",\"expiresAt\":\"2027-01-15T08:01:00\"", false},  // no zone
      {",\"expiresAt\":\"2027-01-15T08:06:00.000000001Z\"", false},
      {",\"expiresAt\":\"2027-01-15 08:01:00Z\"", false},
      {",\"expiresAt\":{}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expiresMember);
    auto result = readInvitation(write(invitation(kSettings.walletOrigin, kToken, c.expiresMember)), kSettings, kNow);
    EXPECT_EQ(result.has_value(), c.ok);
    // If a bad lifetime was accepted, the line above has already reported it; the second condition
    // then keeps error() from being called on a success.
    if (!c.ok && !result) {
      EXPECT_EQ(result.error().text(), "invitation expired or has invalid lifetime");
    }
  }
}

// Times before 1970 keep a non-negative nanosecond part: half a second before the epoch is -1 s
// plus 500 000 000 ns. A fraction needs one to nine digits, an offset needs its colon, and second
// 60 is refused.
TEST(Rfc3339, ReadsDateTimesWithZonesAndFractions) {
  struct Case {
    std::string text;
    bool ok;
    // The defaults let rows that must be refused leave out the expected values, which are compared
    // only for accepted texts.
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", true, 0, 0},
      {"1970-01-01T01:00:00+01:00", true, 0, 0},
      {"1969-12-31T23:59:59.5Z", true, -1, 500'000'000},
      {"2024-02-29T12:00:00Z", true, 1709208000, 0},
      {"2023-02-29T12:00:00Z", false},
      {"2024-13-01T00:00:00Z", false},
      {"2024-01-01T24:00:00Z", false},
      {"2024-01-01T00:60:00Z", false},
      {"2024-01-01T00:00:60Z", false},
      {"2024-01-01T00:00:00.Z", false},
      {"2024-01-01T00:00:00.1234567890Z", false},
      {"2024-01-01t00:00:00Z", false},
      {"2024-01-01T00:00:00z", false},
      {"2024-01-01T00:00:00+0100", false},
      {"2024-01-01T00:00:00+24:00", false},
      {"2024-01-01T00:00Z", false},
      {"2024-01-01T00:00:00Z ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = parseRfc3339(c.text);
    if (!c.ok) {
      EXPECT_FALSE(result);
    } else {
      ASSERT_TRUE(result);
      EXPECT_EQ(result->seconds, c.seconds);
      EXPECT_EQ(result->nanos, c.nanos);
    }
  }
}

}  // namespace
}  // namespace korva
