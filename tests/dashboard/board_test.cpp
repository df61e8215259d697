/*
 * Feeds a Board the lines a companion writes and checks the server-sent events and the state that
 * come out. A line that decodes as a status record becomes an event and joins a bounded history;
 * other text collects as the companion's message and yields no event. The snapshot brings the
 * companion's view, the last status and the history together, and a relaunch clears part of that
 * state.
 */
#include "dashboard/board.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korva::dashboard {
namespace {

// The keys stand in the order in which the board writes them and the less-than sign is already
// escaped, so the record passed on can be compared with this text byte by byte.
const std::string kReady =
    R"({"type":"status","paired":true,"nodeLabel":"A\u003cb","phase":"ready","desiredState":"running",)"
    R"("chainId":3133707,"genesisHash":"0xaa","headNumber":"7","headHash":"0xbb","peerCount":1,"uptimeSeconds":9,)"
    R"("processMemoryBytes":100})";

// Skips the 6 characters of "data: " and drops the 2 newlines that end the event, which leaves the
// JSON. The event must have a data field.
std::string dataOf(const std::string& event) {
  const auto start = event.find("data: ");
  return event.substr(start + 6, event.size() - start - 6 - 2);
}

TEST(Board, AStatusLineIsPassedOnAsTheRecordAlone) {
  Board board;
  // A key the record does not have (say a token) never reaches a page.
  std::string line = kReady;
  // Position 1 is just behind the opening brace, so the line stays valid JSON with one key more.
  line.insert(1, R"("token":"secret",)");
  auto event = board.companionLine(line + "\r", 1000);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->substr(0, 14), "event: status\n");
  EXPECT_EQ(event->substr(event->size() - 2), "\n\n");
  EXPECT_EQ(dataOf(*event), R"({"at":1000,"status":)" + kReady + "}");
  EXPECT_EQ(event->find("secret"), std::string::npos);
  ASSERT_TRUE(board.status());
  EXPECT_EQ(board.status()->Phase, "ready");
}

TEST(Board, OtherLinesAreTheCompanionsMessageAndYieldNoEvent) {
  struct Case {
    std::string name;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"error message", "Korva Vesk: companion directory is locked by another run"},
      {"broken JSON", R"({"type":"status",)"},
      {"another record type", R"({"type":"other","phase":"ready"})"},
      {"a wrong type inside", R"({"type":"status","peerCount":"many"})"},
  };
  // Each row gets a fresh board, so the message holds that line and nothing from the rows before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    EXPECT_FALSE(board.companionLine(c.line, 1));
    EXPECT_EQ(board.companion().ErrorText, c.line);
    EXPECT_FALSE(board.status());
  }
}

TEST(Board, MessagesAreKeptWithinTheirLimitNewestLast) {
  Board board;
  EXPECT_FALSE(board.companionLine("first", 1));
  EXPECT_FALSE(board.companionLine("", 1));
  EXPECT_FALSE(board.companionLine("second", 1));
  EXPECT_EQ(board.companion().ErrorText, "first\nsecond");
  // This line alone is 4 characters over the limit. The oldest text is cut from the front, so both
  // earlier messages go and the end of the newest stays.
  EXPECT_FALSE(board.companionLine(std::string(kErrorTextLimit, 'x') + "last", 1));
  EXPECT_EQ(board.companion().ErrorText.size(), kErrorTextLimit);
  EXPECT_EQ(board.companion().ErrorText.substr(kErrorTextLimit - 4), "last");
}

TEST(Board, TheSnapshotHoldsTheStateAndABoundedHistory) {
  Board board(3);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(board.companionLine(kReady, i));
  CompanionView view;
  view.State = "running";
  view.Paired = true;
  const std::string changed = board.companionChanged(view);
  EXPECT_EQ(changed.substr(0, 17), "event: companion\n");
  const std::string snapshot = dataOf(board.snapshot());
  EXPECT_EQ(snapshot.find(R"({"companion":{"state":"running","paired":true,"nodeLabel":"","exitStatus":null,)"), 0u)
      << snapshot;
  // The three newest lines, oldest first.
  EXPECT_EQ(snapshot.find(R"("at":1,)"), std::string::npos);
  EXPECT_LT(snapshot.find(R"("at":2,)"), snapshot.find(R"("at":4,)"));
  // A line break ends a data field in an event stream, so the whole snapshot has to stay on one
  // line.
  EXPECT_EQ(snapshot.find('\n'), std::string::npos);

  // Starting afresh forgets the last status and the messages, not the history.
  EXPECT_FALSE(board.companionLine("Korva Vesk: gone", 9));
  const std::string relaunched = dataOf(board.companionRelaunched());
  EXPECT_EQ(relaunched, R"({"state":"checking","paired":true,"nodeLabel":"","exitStatus":null,"errorText":""})");
  EXPECT_FALSE(board.status());
  EXPECT_NE(dataOf(board.snapshot()).find(R"("status":null,"history":[{"at":2,)"), std::string::npos);
}

TEST(Board, ByeIsAnEmptyEvent) { EXPECT_EQ(Board::bye(), "event: bye\ndata: {}\n\n"); }

}  // namespace
}  // namespace korva::dashboard
