/*
 * Checks two rules of the desktop loop without threads or real waiting: when a tick falls due, and
 * which participant figures may be shown. The ticker test passes in made-up clock times, so its
 * seconds cost nothing. The display test alters a healthy node status and expects either the full
 * set of figures or none of them, whatever the status held before.
 */
#include <gtest/gtest.h>

#include "desktop/display.hpp"
#include "desktop/ticker.hpp"

namespace korva::desktop {
namespace {

using namespace std::chrono_literals;

TEST(Ticker, TicksThatFallDueWhileBusyCollapseIntoOne) {
  const Ticker::Clock::time_point t0{};
  Ticker ticker(t0, 10s);
  EXPECT_FALSE(ticker.due(t0 + 9s));
  EXPECT_TRUE(ticker.due(t0 + 10s));
  // Busy from 10 s to 35 s: the tick of 10 s waited, those of 20 s and 30 s were dropped.
  ticker.take(t0 + 35s);
  // Counting from the take would give 45 s; the ticker goes to the first grid point after 35 s
  // instead, which is 40 s.
  EXPECT_EQ(ticker.next(), t0 + 40s);
  EXPECT_FALSE(ticker.due(t0 + 39s));
  // Taken on time, the beat stays on its grid.
  ticker.take(t0 + 40s);
  EXPECT_EQ(ticker.next(), t0 + 50s);
  ticker.take(t0 + 52s);
  // Two seconds late still leads to 60 s, not 62 s, so lateness does not add up over many ticks.
  EXPECT_EQ(ticker.next(), t0 + 60s);
  // Taking before it is due changes nothing.
  ticker.take(t0 + 55s);
  EXPECT_EQ(ticker.next(), t0 + 60s);
}

TEST(Display, OnlyFiguresThatPassEveryCheckAreShown) {
  const std::string genesis = "0x" + std::string(64, 'c');
  // A baseline at the edges: head 511 and 99999 peers are the largest values still shown, as the
  // cases for 512 and 100000 prove. A case changes at most one field of a fresh copy, so a failure
  // points to a single check.
  auto healthy = [&] {
    participant::NodeStatus node;
    node.ChainID = 3133707;
    node.GenesisHash = genesis;
    node.HeadNumber = "511";
    node.HeadHash = "0x" + std::string(64, 'd');
    node.PeerCount = 99999;
    node.ProcessMemoryBytes = 4096;
    return node;
  };
  struct Case {
    std::string name;
    std::function<void(participant::NodeStatus&)> change;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"healthy", [](auto&) {}, true},
      {"head 0", [](auto& n) { n.HeadNumber = "0"; }, true},
      {"head 512", [](auto& n) { n.HeadNumber = "512"; }, false},
      {"head 600 under replay", [](auto& n) { n.HeadNumber = "600"; }, false},
      {"head not decimal", [](auto& n) { n.HeadNumber = "0x10"; }, false},
      {"head with a sign", [](auto& n) { n.HeadNumber = "+5"; }, false},
      {"head empty", [](auto& n) { n.HeadNumber = ""; }, false},
      {"head beyond 64 bits", [](auto& n) { n.HeadNumber = "18446744073709551616"; }, false},
      {"another chain", [](auto& n) { n.ChainID = 1; }, false},
      {"another genesis", [](auto& n) { n.GenesisHash = "0x" + std::string(64, 'e'); }, false},
      {"upper-case head hash", [](auto& n) { n.HeadHash = "0x" + std::string(64, 'D'); }, false},
      {"short head hash", [](auto& n) { n.HeadHash = "0x" + std::string(63, 'd'); }, false},
      {"100000 peers", [](auto& n) { n.PeerCount = 100000; }, false},
      {"negative peers", [](auto& n) { n.PeerCount = -1; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    participant::NodeStatus node = healthy();
    c.change(node);
    DesktopStatus status;
    status.HeadNumber = "1";  // left from an earlier poll: never kept
    status.HeadHash = "0x";
    status.ProcessMemoryBytes = 1;
    status.PeerCount = 7;
    showNodeFigures(status, node, genesis);
    if (c.shown) {
      EXPECT_EQ(status.HeadNumber, node.HeadNumber);
      EXPECT_EQ(status.HeadHash, node.HeadHash);
      EXPECT_EQ(status.ProcessMemoryBytes, node.ProcessMemoryBytes);
      EXPECT_EQ(status.PeerCount, node.PeerCount);
    } else {
      EXPECT_FALSE(status.HeadNumber);
      EXPECT_FALSE(status.HeadHash);
      EXPECT_FALSE(status.ProcessMemoryBytes);
      // One bad figure hides the others too. The peer count falls back to 0, while the rest become
      // empty.
      EXPECT_EQ(status.PeerCount, 0);
    }
  }
}

}  // namespace
}  // namespace korva::desktop
