/*
 * Decides whether a request goes through a proxy. Loopback hosts are ruled out first, then the
 * scheme picks a proxy, and the exemption list can still cancel it. Hosts and list entries are
 * compared as 16-byte addresses when they parse as such, and otherwise as lower-case domain names,
 * so the two kinds never match each other.
 */
#include "net/proxy.hpp"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "core/ascii.hpp"

namespace korva::net {

namespace {

std::string_view trimmed(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// An IP address as 16 bytes (IPv4 as IPv4-mapped IPv6), so that both families compare alike.
struct Address {
  std::array<unsigned char, 16> bytes{};
  bool v4 = false;
};

std::optional<Address> parseAddress(std::string_view text) {
  const std::string copy(unbracketed(text));
  Address address;
  boost::system::error_code failed;
  if (const auto v4 = boost::asio::ip::make_address_v4(copy, failed); !failed) {
    address.v4 = true;
    const auto v4Bytes = v4.to_bytes();
    address.bytes[10] = address.bytes[11] = 0xff;
    std::copy(v4Bytes.begin(), v4Bytes.end(), address.bytes.begin() + 12);
    return address;
  }
  // A zone ("fe80::1%eth0") names an interface, not an address, and is refused as it always was.
  if (const auto v6 = boost::asio::ip::make_address_v6(copy, failed); !failed && v6.scope_id() == 0 &&
                                                                      copy.find('%') == std::string::npos) {
    address.bytes = v6.to_bytes();
    return address;
  }
  return std::nullopt;
}

bool samePrefix(const Address& a, const Address& b, unsigned bits) {
  for (unsigned i = 0; i < 16 && bits > 0; ++i) {
    unsigned take = std::min(bits, 8u);
    auto mask = static_cast<unsigned char>(0xff << (8 - take));
    if ((a.bytes[i] & mask) != (b.bytes[i] & mask)) return false;
    bits -= take;
  }
  return true;
}

// Splits "name:port" (and "[v6]:port"); a bare IPv6 address keeps all its colons.
std::pair<std::string_view, std::optional<unsigned>> splitPort(std::string_view entry) {
  std::size_t colon = entry.rfind(':');
  if (colon == std::string_view::npos) return {entry, std::nullopt};
  bool bracketed = entry.front() == '[' && entry.substr(0, colon).ends_with(']');
  bool oneColon = entry.find(':') == colon;
  // "::1" has several colons and no brackets before the last one, so its final group is not taken
  // for a port.
  if (!bracketed && !oneColon) return {entry, std::nullopt};
  unsigned port = 0;
  std::string_view digits = entry.substr(colon + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // Anything but a plain number after the colon leaves the entry whole, without a port.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return {entry, std::nullopt};
  return {entry.substr(0, colon), port};
}

// Expects `entry` trimmed and lower-case, and `host` lower-case without brackets or a final dot,
// as noProxyMatches prepares them.
bool entryMatches(std::string_view entry, std::string_view host, unsigned port) {
  if (entry == "*") return true;
  auto [name, entryPort] = splitPort(entry);
  if (entryPort && *entryPort != port) return false;

  auto hostAddress = parseAddress(host);
  if (std::size_t slash = name.find('/'); slash != std::string_view::npos) {
    auto network = parseAddress(name.substr(0, slash));
    unsigned bits = 0;
    std::string_view digits = name.substr(slash + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
    if (!network || !hostAddress || ec != std::errc{} || end != digits.data() + digits.size()) return false;
    unsigned total = network->v4 ? bits + 96 : bits;
    return total <= 128 && samePrefix(*network, *hostAddress, total);
  }
  if (auto entryAddress = parseAddress(name)) return hostAddress && hostAddress->bytes == entryAddress->bytes;
  // Without this, an address would reach the suffix rule below, and an entry such as ".1" would
  // match 10.0.0.1.
  if (hostAddress) return false;

  // "*.example.com" loses its star here and its dot in the next step, so all three spellings end
  // up as "example.com".
  if (name.starts_with("*.")) name.remove_prefix(1);
  if (name.starts_with('.')) name.remove_prefix(1);
  if (name.empty()) return false;
  // The dot check keeps "notexample.com" from matching "example.com"; the size check before it
  // keeps the index from wrapping.
  return host == name || (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.');
}

}  // namespace

bool loopbackHost(std::string_view host) {
  std::string name = ascii::lower(unbracketed(host));
  // A final dot only marks a name as fully qualified, so "localhost." must count as well.
  if (name.ends_with('.')) name.pop_back();
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  auto address = parseAddress(name);
  if (!address) return false;
  static constexpr std::array<unsigned char, 16> v6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (address->bytes == v6Loopback) return true;
  Address mapped127;
  mapped127.bytes[10] = mapped127.bytes[11] = 0xff;
  mapped127.bytes[12] = 127;
  return samePrefix(*address, mapped127, 104);
}

bool noProxyMatches(std::string_view list, std::string_view host, unsigned port) {
  std::string name = ascii::lower(unbracketed(host));
  if (name.ends_with('.')) name.pop_back();
  std::string entries = ascii::lower(list);
  // `rest` and the entries cut from it are views into `entries`, which must outlive the loop.
  std::string_view rest = entries;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view entry = trimmed(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (!entry.empty() && entryMatches(entry, name, port)) return true;
  }
  return false;
}

// The scheme is compared as written, in lower case; one other than http or https gets a direct
// connection.
std::string proxyFor(std::string_view scheme, std::string_view host, unsigned port, const ProxyEnvironment& env) {
  if (loopbackHost(host)) return {};
  std::string_view chosen = scheme == "https" ? env.httpsProxy : scheme == "http" ? env.httpProxy : std::string_view{};
  if (chosen.empty() || noProxyMatches(env.noProxy, host, port)) return {};
  return std::string(chosen);
}

}  // namespace korva::net
