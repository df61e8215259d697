#pragma once
// Whose loopback sockets count as the participant's. The relay bridge serves only the participant's
// connections and the local API's password goes only to the participant's listener: every local user
// can read a port from a command line, connect to it, or listen on a port before the participant does.
// posix/ and windows/ each fill in the lookup; the rules over the system's table of TCP sockets are
// pure and shared, so they run, and are tested, on every platform.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace korva::platform {

// An IPv6 address in network order; an IPv4 address in its mapped form ::ffff:a.b.c.d, so a dual-stack
// socket's mapped address and the IPv4 table's address compare equal.
using SocketAddress = std::array<std::uint8_t, 16>;

SocketAddress ipv4Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

struct SocketEnd {
  SocketAddress address{};
  std::uint16_t port = 0;
  friend bool operator==(const SocketEnd&, const SocketEnd&) = default;
};

// `gone`: no process holds the socket any more (TIME_WAIT, closed); its row names no live owner.
enum class SocketState { listening, live, gone };

// One row of the system's TCP table.
struct SocketRow {
  SocketEnd local;
  SocketEnd remote;
  SocketState state = SocketState::live;
  std::uint64_t owner = 0;  // Linux: the user id; Windows: the process id
};

using OwnerTest = std::function<bool(std::uint64_t owner)>;

// The connecting end of a connection that a listener accepted, `ours` being the accepted socket's end
// and `peer` the other: the live rows whose local end is `peer` and remote end `ours`. True only when
// there is one and `own` accepts the owner of each.
bool connectionOwned(std::span<const SocketRow> rows, const SocketEnd& ours, const SocketEnd& peer,
                     const OwnerTest& own);

// Who listens on a port: nobody, the participant alone, or someone else (also when the table cannot
// be read).
enum class Listener { none, participant, other };

// Every listening row on `port`, whatever its address, counts: a listener elsewhere on the port could
// take a connection meant for 127.0.0.1 (the wildcard address, a dual-stack socket). `participant`
// only when `own` accepts the owner of each.
Listener listenerOwner(std::span<const SocketRow> rows, std::uint16_t port, const OwnerTest& own);

// The rows of Linux's /proc/net/tcp or /proc/net/tcp6 (the heading line first); none when a line is
// not one, so that a table this cannot read admits nobody.
std::optional<std::vector<SocketRow>> parseProcNetTcp(std::string_view text);

// The rows of both of Linux's tables, `tcp` and `tcp6` as read (none: not readable). A dual-stack
// socket's connection to 127.0.0.1 is a row of tcp6, which a system without IPv6 does not have; a
// system without tcp cannot be judged.
std::optional<std::vector<SocketRow>> linuxSocketRows(const std::optional<std::string>& tcp,
                                                      const std::optional<std::string>& tcp6);

// The participant's claim on loopback sockets, shared by the relay bridge (started before the
// participant) and the start that launches it. Safe to use from any thread.
class LoopbackOwner {
 public:
  virtual ~LoopbackOwner() = default;
  // Names the launched participant. POSIX: nothing to learn, the participant runs as this program's
  // user. Windows: its process and its job; until then no socket counts as its.
  virtual void adopt(const Process& participant) = 0;
  // Whether the `peer` of a connection accepted at `ours` is the participant's. Linux: the
  // connecting socket's owner is this program's user. Windows: its owning process is the
  // participant's or one in its job.
  virtual bool ownsConnection(const SocketEnd& ours, const SocketEnd& peer) = 0;
  // Who listens on `port`, by the same rule.
  virtual Listener listener(std::uint16_t port) = 0;
};

std::shared_ptr<LoopbackOwner> participantSockets();

}  // namespace korva::platform
