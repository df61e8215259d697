/*
 * Exercises LogWriter against real files in a temporary directory: what gets stored, what gets
 * counted and when the history-limit marker is noticed. Each test sends bytes through Write into
 * an OutputLog, then looks at the log's bytes and historyLimit and, in several tests, at the file
 * itself. Together they fix one rule: storing ends at kLogCap or at a failed write, while counting
 * and the marker search go on over the rest of the stream.
 */
#include "participant/log_writer.hpp"

#include <gtest/gtest.h>

#include "platform/scratch.hpp"

namespace korva::participant {
namespace {

class LogWriterTest : public ::testing::Test {
 protected:
  // Truncates the same node.log on each call and replaces the previous OutputLog, so a reference
  // from an earlier call dangles. The loops below therefore make a new LogWriter for each log.
  OutputLog& open() {
    auto file = platform::openTruncated(path);
    EXPECT_TRUE(file) << file.error().text();
    output = std::make_unique<OutputLog>(std::move(*file));
    return *output;
  }

  testsupport::TemporaryDirectory scratch;
  const std::filesystem::path path = scratch / "node.log";
  std::unique_ptr<OutputLog> output;
};

// Bytes that say where they came from, so a wrong offset in the file shows.
std::string pattern(std::size_t size, std::size_t from = 0) {
  std::string out(size, '\0');
  // The period 23 shares no factor with the power-of-two chunks, so a chunk stored at the wrong
  // place does not line up by chance: offset 65536 holds 'j' (65536 % 23 = 9), not 'a'.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (from + i) % 23);
  return out;
}

TEST_F(LogWriterTest, KeepsExactlyTheFirstEightMebibytes) {
  struct Case {
    const char* name;
    std::size_t chunk;
    std::size_t total;
  };
  // In the straddling case the third chunk starts at 6000000, so only its first 2388608 bytes fit
  // below 8388608.
  const Case cases[] = {
      {"10 MiB in pipe-sized reads", 65536, 10 * 1024 * 1024},
      {"a read that straddles the cap", 3000000, 9000000},
      {"exactly the cap", 1 << 20, 8388608},
      {"one byte short of the cap", 4096, 8388607},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputLog& log = open();
    LogWriter writer(log);
    const std::string all = pattern(c.total);
    for (std::size_t at = 0; at < c.total; at += c.chunk) {
      const std::string_view chunk = std::string_view(all).substr(at, c.chunk);
      auto taken = writer.Write(chunk);
      ASSERT_TRUE(taken) << taken.error().text();
      // Write reports the full chunk even when part or all of it lies past the cap.
      EXPECT_EQ(*taken, chunk.size());
    }
    ASSERT_TRUE(log.file.close());
    EXPECT_EQ(log.bytes.load(), static_cast<std::int64_t>(c.total));
    EXPECT_EQ(testsupport::readText(path), all.substr(0, std::min<std::size_t>(c.total, kLogCap)));
    EXPECT_FALSE(log.historyLimit.load());
  }
}

TEST_F(LogWriterTest, SeesTheMarkerAfterTheCap) {
  OutputLog& log = open();
  LogWriter writer(log);
  ASSERT_TRUE(writer.Write(pattern(kLogCap)));
  EXPECT_FALSE(log.historyLimit.load());
  ASSERT_TRUE(writer.Write("log line\nPARTICIPANT_HISTORY_LIMIT reached\n"));
  EXPECT_TRUE(log.historyLimit.load());
  EXPECT_EQ(testsupport::readText(path).size(), static_cast<std::size_t>(kLogCap));
}

TEST_F(LogWriterTest, SeesTheMarkerSplitAcrossReads) {
  const std::string text = "pruned: PARTICIPANT_HISTORY_LIMIT\n";
  // Every place a read can end inside the marker, and the marker one byte per read.
  for (std::size_t split = 1; split < text.size(); ++split) {
    SCOPED_TRACE(split);
    OutputLog& log = open();
    LogWriter writer(log);
    ASSERT_TRUE(writer.Write(text.substr(0, split)));
    ASSERT_TRUE(writer.Write(text.substr(split)));
    EXPECT_TRUE(log.historyLimit.load());
  }
  OutputLog& log = open();
  LogWriter writer(log);
  for (char c : text) ASSERT_TRUE(writer.Write(std::string(1, c)));
  EXPECT_TRUE(log.historyLimit.load());
  EXPECT_EQ(testsupport::readText(path), text);
}

TEST_F(LogWriterTest, NearMissesAreNoMarker) {
  // The last entry guards against joining a failed match to the next read's partial one.
  for (const auto& reads : std::vector<std::vector<std::string>>{
           {"PARTICIPANT_HISTORY_LIMI", "\nT"},
           {"PARTICIPANT_HISTORY_", "\n", "LIMIT"},
           {"participant_history_limit"},
           {"PARTICIPANT_HISTORY_LIMIX", "PARTICIPANT_HISTORY_LIMI"},
       }) {
    OutputLog& log = open();
    LogWriter writer(log);
    for (const std::string& read : reads) ASSERT_TRUE(writer.Write(read));
    EXPECT_FALSE(log.historyLimit.load()) << ::testing::PrintToString(reads);
  }
}

TEST_F(LogWriterTest, AFailedWriteStopsTheWritingButNotTheCounting) {
  test::writePlain(path, "");
  auto readOnly = platform::openForReading(path);
  ASSERT_TRUE(readOnly);
  OutputLog log(std::move(*readOnly));
  LogWriter writer(log);
  EXPECT_FALSE(writer.Write("first"));
  auto later = writer.Write("PARTICIPANT_HISTORY_LIMIT");
  ASSERT_TRUE(later);
  // The marker's 25 bytes are reported as taken although nothing can be stored; with the 5 of the
  // failed "first" they make the 30 below.
  EXPECT_EQ(*later, 25U);
  EXPECT_EQ(log.bytes.load(), 30);
  EXPECT_TRUE(log.historyLimit.load());
}

}  // namespace
}  // namespace korva::participant
