/*
 * Decides from rows of a TCP socket table whether a connection or a listening port belongs to
 * accepted owners. Text in the /proc/net/tcp layout is cut into lines, then fields, then socket
 * ends, and becomes rows in a neutral form. The two ownership rules read just those rows and ask
 * the caller's test about each owner they need. A line that does not parse voids the whole result,
 * so the rules never run on half a table.
 */
#include "platform/loopback_owner.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace korva::platform {
namespace {

// Linux's TCP states as /proc/net/tcp numbers them.
constexpr unsigned kLinuxTimeWait = 0x06;
constexpr unsigned kLinuxClose = 0x07;
constexpr unsigned kLinuxListen = 0x0A;

// The whole text must be hexadecimal digits that fit Number: a leftover character or an overflow
// fails, as does empty text.
template <class Number>
bool hexNumber(std::string_view text, Number& out) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return error == std::errc{} && end == text.data() + text.size();
}

// "0100007F:1F90": the kernel prints each 32-bit word of the address as the number it is in memory,
// so copying the number back into memory gives the address's bytes in order on any machine.
std::optional<SocketEnd> endOf(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view address = text.substr(0, colon);
  SocketEnd end;
  // The parser alone would take "50" as a port, so the length is checked too: exactly four digits,
  // as in "1F90" for 8080.
  if (!hexNumber(text.substr(colon + 1), end.port) || text.size() - colon - 1 != 4) return std::nullopt;
  if (address.size() == 8) {
    std::uint32_t word = 0;
    if (!hexNumber(address, word)) return std::nullopt;
    std::uint8_t bytes[4];
    std::memcpy(bytes, &word, sizeof word);
    // On a little-endian machine "0100007F" lies in memory as 7F 00 00 01, which gives
    // ::ffff:127.0.0.1.
    end.address = ipv4Address(bytes[0], bytes[1], bytes[2], bytes[3]);
    return end;
  }
  if (address.size() != 32) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint32_t word = 0;
    if (!hexNumber(address.substr(i * 8, 8), word)) return std::nullopt;
    std::memcpy(end.address.data() + i * 4, &word, sizeof word);
  }
  return end;
}

// The next field separated by spaces, taken off the front of `line`.
std::string_view nextField(std::string_view& line) {
  const auto begin = line.find_first_not_of(' ');
  if (begin == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(begin);
  const auto end = std::min(line.find(' '), line.size());
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end);
  return field;
}

// The owner in field 7 is decimal, unlike the hexadecimal ends and state. Fields after it are
// ignored.
std::optional<SocketRow> rowOf(std::string_view line) {
  // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
  std::string_view fields[8];
  for (auto& field : fields) {
    field = nextField(line);
    if (field.empty()) return std::nullopt;
  }
  const auto local = endOf(fields[1]);
  const auto remote = endOf(fields[2]);
  unsigned state = 0;
  std::uint64_t owner = 0;
  if (!local || !remote || !hexNumber(fields[3], state) || fields[7].empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), owner);
  if (error != std::errc{} || end != fields[7].data() + fields[7].size()) return std::nullopt;
  SocketRow row{.local = *local, .remote = *remote, .owner = owner};
  // Any state not named here counts as live, so a connection still opening or closing is judged by
  // its owner as well.
  row.state = state == kLinuxListen                               ? SocketState::listening
              : state == kLinuxTimeWait || state == kLinuxClose ? SocketState::gone
                                                                  : SocketState::live;
  return row;
}

}  // namespace

SocketAddress ipv4Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, a, b, c, d};
}

bool connectionOwned(std::span<const SocketRow> rows, const SocketEnd& ours, const SocketEnd& peer,
                     const OwnerTest& own) {
  bool found = false;
  bool allOwn = true;
  for (const SocketRow& row : rows) {
    // The ends are compared crosswise because the row wanted is the peer's own socket; the
    // accepted socket's row has `ours` as its local end and is passed over.
    if (row.state != SocketState::live || row.local != peer || row.remote != ours) continue;
    found = true;
    allOwn = allOwn && own(row.owner);
  }
  return found && allOwn;
}

Listener listenerOwner(std::span<const SocketRow> rows, std::uint16_t port, const OwnerTest& own) {
  Listener found = Listener::none;
  for (const SocketRow& row : rows) {
    if (row.state != SocketState::listening || row.local.port != port) continue;
    // One refused owner settles the answer, even after accepted rows.
    if (!own(row.owner)) return Listener::other;
    found = Listener::participant;
  }
  return found;
}

std::optional<std::vector<SocketRow>> parseProcNetTcp(std::string_view text) {
  std::vector<SocketRow> rows;
  bool heading = true;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // A last line without a newline has end equal to the size, so the cut is clamped.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (std::exchange(heading, false)) continue;
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;
    auto row = rowOf(line);
    if (!row) return std::nullopt;
    rows.push_back(*row);
  }
  return rows;
}

std::optional<std::vector<SocketRow>> linuxSocketRows(const std::optional<std::string>& tcp,
                                                      const std::optional<std::string>& tcp6) {
  if (!tcp) return std::nullopt;
  auto rows = parseProcNetTcp(*tcp);
  // Without tcp6 the IPv4 rows stand alone; a tcp6 that is there but does not parse voids them
  // below.
  if (!rows || !tcp6) return rows;
  auto more = parseProcNetTcp(*tcp6);
  if (!more) return std::nullopt;
  rows->insert(rows->end(), more->begin(), more->end());
  return rows;
}

}  // namespace korva::platform
