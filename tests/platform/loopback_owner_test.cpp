/*
 * Checks the rules that decide who owns a loopback connection or listener, using socket tables
 * written by hand, so the tests open no socket. Kernel text goes through parseProcNetTcp, which
 * gives rows or refuses the table; connectionOwned and listenerOwner then judge rows with a
 * predicate on the user id. The rule tests build their rows directly, while ReadsTheKernelsTables
 * sends parsed rows through the same two functions.
 */
#include "platform/loopback_owner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korva::platform {
namespace {

// The uid columns of the kernel text further down use these ids too, so a change here must be made
// there as well.
constexpr std::uint64_t kOwner = 1000;
constexpr std::uint64_t kOther = 1001;

const SocketAddress kLoopback = ipv4Address(127, 0, 0, 1);
const SocketAddress kAny = ipv4Address(0, 0, 0, 0);
const SocketAddress kLoopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const SocketAddress kAny6{};

// The bridge's listener and a participant's connection to it.
const SocketEnd kBridge{kLoopback, 5000};
const SocketEnd kPeer{kLoopback, 40000};

// Each end of a connection has its own row, written from the side of its local end. With kPeer
// first this is the connecting end; with kBridge first it is the accepted end of the same
// connection.
SocketRow connecting(SocketEnd from, SocketEnd to, std::uint64_t owner, SocketState state = SocketState::live) {
  return {.local = from, .remote = to, .state = state, .owner = owner};
}
// A listener has no other end, so its remote stays value-initialized.
SocketRow listening(SocketAddress address, std::uint16_t port, std::uint64_t owner) {
  return {.local = {address, port}, .remote = {}, .state = SocketState::listening, .owner = owner};
}

// Refuses user 0, so a rule that asked it about TIME_WAIT rows would wrongly turn down the live
// connection that has an earlier one beside it.
const OwnerTest kOwnerOnly = [](std::uint64_t owner) { return owner == kOwner; };

TEST(LoopbackOwner, AConnectionCountsOnlyWhenEveryLiveRowOfItsConnectingEndIsTheOwners) {
  struct Case {
    const char* name;
    std::vector<SocketRow> rows;
    SocketEnd ours = kBridge;
    SocketEnd peer = kPeer;
    bool want;
  };
  const SocketEnd peer6{kLoopback6, 40000};
  const SocketEnd bridge6{kLoopback6, 5000};
  const Case cases[] = {
      {"the owner's IPv4 connection", {connecting(kPeer, kBridge, kOwner)}, kBridge, kPeer, true},
      {"another user's connection", {connecting(kPeer, kBridge, kOther)}, kBridge, kPeer, false},
      {"no row: the peer is gone or was never seen", {}, kBridge, kPeer, false},
      {"only the accepted end, which is the bridge's own", {connecting(kBridge, kPeer, kOwner)}, kBridge, kPeer, false},
      {"the accepted end is the owner's, the connecting end another's",
       {connecting(kBridge, kPeer, kOwner), connecting(kPeer, kBridge, kOther)}, kBridge, kPeer, false},
      // TIME_WAIT rows name user 0 and no process: they are no owner, neither for nor against.
      {"a TIME_WAIT row alone", {connecting(kPeer, kBridge, 0, SocketState::gone)}, kBridge, kPeer, false},
      {"an earlier connection's TIME_WAIT beside the live one",
       {connecting(kPeer, kBridge, 0, SocketState::gone), connecting(kPeer, kBridge, kOwner)}, kBridge, kPeer, true},
      {"the same ports from another address",
       {connecting({ipv4Address(127, 0, 0, 2), 40000}, kBridge, kOwner)}, kBridge, kPeer, false},
      {"the same peer port to another listener", {connecting(kPeer, {kLoopback, 5001}, kOwner)}, kBridge, kPeer, false},
      {"two live rows, one another user's",
       {connecting(kPeer, kBridge, kOwner), connecting(kPeer, kBridge, kOther)}, kBridge, kPeer, false},
      {"a listener on the peer's port", {listening(kLoopback, 40000, kOwner)}, kBridge, kPeer, false},
      {"the owner's IPv6 loopback connection", {connecting(peer6, bridge6, kOwner)}, bridge6, peer6, true},
      {"another user's IPv6 loopback connection", {connecting(peer6, bridge6, kOther)}, bridge6, peer6, false},
      {"an IPv6 row where an IPv4 connection was accepted", {connecting(peer6, bridge6, kOwner)}, kBridge, kPeer, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(connectionOwned(test.rows, test.ours, test.peer, kOwnerOnly), test.want);
  }
}

// Only listening rows on the port count, whatever their address: a wildcard or ::1 listener of
// another user outweighs the owner's on 127.0.0.1. Connections that merely use the port are passed
// over, even when they are another user's, and with no listener left the answer is none rather
// than other.
TEST(LoopbackOwner, AListenerCountsOnlyWhenEveryListenerOnItsPortIsTheOwners) {
  struct Case {
    const char* name;
    std::vector<SocketRow> rows;
    Listener want;
  };
  const std::uint16_t port = 6000;
  const Case cases[] = {
      {"nobody listens", {}, Listener::none},
      {"the owner on 127.0.0.1", {listening(kLoopback, port, kOwner)}, Listener::participant},
      {"another user on 127.0.0.1", {listening(kLoopback, port, kOther)}, Listener::other},
      {"another user on the wildcard address beside the owner",
       {listening(kLoopback, port, kOwner), listening(kAny, port, kOther)}, Listener::other},
      {"another user on the IPv6 wildcard (dual stack)", {listening(kAny6, port, kOther)}, Listener::other},
      {"another user on ::1", {listening(kLoopback, port, kOwner), listening(kLoopback6, port, kOther)},
       Listener::other},
      {"other users' connections to the owner's listener",
       {listening(kLoopback, port, kOwner), connecting(kPeer, {kLoopback, port}, kOther),
        connecting({kLoopback, port}, kPeer, kOther)},
       Listener::participant},
      {"a TIME_WAIT row on the port", {connecting({kLoopback, port}, kPeer, 0, SocketState::gone)}, Listener::none},
      {"another user's listener on another port", {listening(kLoopback, port + 1, kOther)}, Listener::none},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(listenerOwner(test.rows, port, kOwnerOnly), test.want);
  }
}

// The kernel's text, as /proc/net/tcp and /proc/net/tcp6 show it on a little-endian machine.
constexpr std::string_view kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1388 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 41001 1 "
    "0000000000000000 100 0 0 10 0\n"
    "   1: 0100007F:9C40 0100007F:1388 01 00000000:00000000 00:00000000 00000000  1001        0 41002 1 "
    "0000000000000000 20 4 30 10 -1\n"
    "   2: 0100007F:9C41 0100007F:1388 06 00000000:00000000 03:00001770 00000000     0        0 0 3 "
    "0000000000000000\n";
constexpr std::string_view kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000000000000:1770 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000  1002        0 41003 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0000000000000000FFFF00000100007F:9C42 0000000000000000FFFF00000100007F:1388 01 00000000:00000000 "
    "00:00000000 00000000  1000        0 41004 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 00000000000000000000000001000000:9C43 00000000000000000000000001000000:1388 08 00000000:00000000 "
    "00:00000000 00000000  1000        0 41005 1 0000000000000000 20 4 30 10 -1\n";

TEST(LoopbackOwner, ReadsTheKernelsTables) {
  const auto four = parseProcNetTcp(kTcp);
  ASSERT_TRUE(four);
  // The heading line gives no row, and the TIME_WAIT row is kept as gone rather than dropped.
  ASSERT_EQ(four->size(), 3u);
  EXPECT_EQ((*four)[0].local, (SocketEnd{kLoopback, 5000}));
  EXPECT_EQ((*four)[0].state, SocketState::listening);
  EXPECT_EQ((*four)[0].owner, 1000u);
  EXPECT_EQ((*four)[1].local, (SocketEnd{kLoopback, 40000}));
  EXPECT_EQ((*four)[1].remote, (SocketEnd{kLoopback, 5000}));
  EXPECT_EQ((*four)[1].state, SocketState::live);
  EXPECT_EQ((*four)[1].owner, 1001u);
  EXPECT_EQ((*four)[2].state, SocketState::gone);

  const auto six = parseProcNetTcp(kTcp6);
  ASSERT_TRUE(six);
  ASSERT_EQ(six->size(), 3u);
  EXPECT_EQ((*six)[0].local, (SocketEnd{kAny6, 6000}));
  EXPECT_EQ((*six)[0].owner, 1002u);
  // A dual-stack socket's mapped address is the IPv4 table's address.
  EXPECT_EQ((*six)[1].local, (SocketEnd{kLoopback, 40002}));
  EXPECT_EQ((*six)[1].remote, (SocketEnd{kLoopback, 5000}));
  EXPECT_EQ((*six)[2].local, (SocketEnd{kLoopback6, 40003}));
  EXPECT_EQ((*six)[2].state, SocketState::live);  // CLOSE_WAIT: a process still holds it

  // Through the rules: the dual-stack connection is its owner's, the IPv4 one another user's.
  EXPECT_TRUE(connectionOwned(*six, {kLoopback, 5000}, {kLoopback, 40002}, kOwnerOnly));
  // Row 1 is the connecting end and belongs to user 1001. Row 0, the owner's listener on port
  // 5000, does not help the connection.
  EXPECT_FALSE(connectionOwned(*four, {kLoopback, 5000}, {kLoopback, 40000}, kOwnerOnly));
  EXPECT_EQ(listenerOwner(*four, 5000, kOwnerOnly), Listener::participant);
  // The listener on the IPv6 wildcard belongs to user 1002, which the predicate refuses.
  EXPECT_EQ(listenerOwner(*six, 6000, kOwnerOnly), Listener::other);
}

// One unreadable row refuses the whole table, even with good rows after it. Skipping it could hide
// another user's row, and the rules above, which need every matching row to be the owner's, would
// then admit on incomplete evidence.
TEST(LoopbackOwner, ATableItCannotReadAdmitsNobody) {
  const std::string heading = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n";
  const std::string good = "   0: 0100007F:1388 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000 0 1\n";
  struct Case {
    const char* name;
    std::string text;
    // Zero rows is a table that was read and holds nothing, which differs from a refusal.
    std::optional<std::size_t> rows;  // none: refused as a whole
  };
  const Case cases[] = {
      {"nothing at all", "", 0},
      {"the heading alone", heading, 0},
      {"a row without a line feed at the end", heading + good.substr(0, good.size() - 1), 1},
      {"a blank line", heading + good + "\n", 1},
      {"a row cut short before the user", heading + "   0: 0100007F:1388 0100007F:9C40 01 00000000:00000000\n",
       std::nullopt},
      {"an address of six digits", heading + "   0: 00007F:1388 0100007F:9C40 01 0:0 0:0 0 1000 0 1\n", std::nullopt},
      {"a port of five digits", heading + "   0: 0100007F:13880 0100007F:9C40 01 0:0 0:0 0 1000 0 1\n", std::nullopt},
      {"a user that is not a number", heading + "   0: 0100007F:1388 0100007F:9C40 01 0:0 0:0 0 root 0 1\n",
       std::nullopt},
      {"a good row after a bad one", heading + "   0: x:1 y:2 01 0:0 0:0 0 1000 0 1\n" + good, std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto rows = parseProcNetTcp(test.text);
    // Stops the test on a mismatch, so that the expected count below is read only when there is
    // one.
    ASSERT_EQ(rows.has_value(), test.rows.has_value());
    if (rows) {
      EXPECT_EQ(rows->size(), *test.rows);
    }
  }
}

}  // namespace
}  // namespace korva::platform
