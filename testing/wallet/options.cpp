/*
 * Turns command-line words into checked option structs, or into an error with a fixed message.
 * Both parsers first let pairs() build a map from flags to values, then check and copy them one by
 * one, so the first failed check decides the message. Optional flags that are absent leave the
 * struct's defaults in place. The origin helpers share the port parser with the port flags.
 */
#include "wallet/options.hpp"

#include <algorithm>
#include <charconv>
#include <map>

namespace korva::wallet {

namespace {

constexpr std::string_view kBadFlags = "unknown flag, missing value or repeated flag";
constexpr std::string_view kBadOrigin = "--origin must be https://host[:port] with a lower-case host and no path";
constexpr std::string_view kBadGenesis = "--genesis must be 0x followed by 64 lower-case hex digits";
constexpr std::string_view kBadPort = "a port must be a number from 0 to 65535";
constexpr std::string_view kBadNumber = "--lifetime-seconds must be a whole number";
constexpr std::string_view kNeedsStateDir = "--state-dir is required";
constexpr std::string_view kNeedsGenesis = "--genesis is required";
constexpr std::string_view kHalfTls = "--tls-cert and --tls-key go together";
constexpr std::string_view kBadPin = "--monetary-fork-pin must be a whole number from 1 to 2147483647";
constexpr std::string_view kBadOnOff = "--reward-challenges must be on or off";

// "--name value" pairs; every flag takes a value and appears once.
Result<std::map<std::string, std::string>> pairs(std::span<const std::string> arguments,
                                                 std::initializer_list<std::string_view> known) {
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < arguments.size(); i += 2) {
    const std::string& flag = arguments[i];
    bool isKnown = std::ranges::find(known, std::string_view(flag)) != known.end();
    // The length test comes before arguments[i + 1] is read, so a trailing flag without a value
    // fails here. A value is taken as it stands, even one that begins with dashes.
    if (!isKnown || i + 1 >= arguments.size() || out.contains(flag)) return fail(kBadFlags);
    out[flag] = arguments[i + 1];
  }
  return out;
}

// from_chars takes neither blanks nor a sign here and stops at the first character that is not a
// digit, so comparing end with the end of the text refuses "80x"; "70000" fails the range test. 0
// passes, for callers to judge.
Result<std::uint16_t> port(const std::string& text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value > 65535) return fail(kBadPort);
  return static_cast<std::uint16_t>(value);
}

// True for an empty text, so the caller checks the length itself.
bool lowerHex(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

bool validOrigin(std::string_view origin) {
  constexpr std::string_view scheme = "https://";
  if (!origin.starts_with(scheme)) return false;
  std::string_view authority = origin.substr(scheme.size());
  // A slash, ? or # would begin a path, query or fragment, and @ would end user information. Even
  // a lone trailing slash is refused.
  if (authority.empty() || authority.find_first_of("/?#@") != std::string_view::npos) return false;
  std::string_view host = authority;
  // The last colon separates the port, as a bracketed IPv6 host has colons of its own:
  // "[::1]:8443" splits into "[::1]" and 8443, while "[::1]" ends in a bracket and has no port.
  if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos && !authority.ends_with(']')) {
    host = authority.substr(0, colon);
    auto number = port(std::string(authority.substr(colon + 1)));
    // Refusing leading zeros gives each port a single spelling, so "08443" fails although port()
    // would read it as 8443.
    if (!number || *number == 0 || authority.substr(colon + 1).starts_with('0')) return false;
  }
  if (host.empty()) return false;
  return std::ranges::all_of(host, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '[' || c == ']' || c == ':';
  });
}

std::string originAuthority(std::string_view origin) {
  constexpr std::string_view scheme = "https://";
  return std::string(origin.starts_with(scheme) ? origin.substr(scheme.size()) : origin);
}

std::uint16_t originPort(std::string_view origin) {
  std::string authority = originAuthority(origin);
  std::size_t colon = authority.rfind(':');
  if (colon == std::string::npos || authority.ends_with(']')) return 443;
  auto number = port(authority.substr(colon + 1));
  // A port that does not parse also falls back to the https default.
  return number ? *number : 443;
}

Result<ServeOptions> parseServe(std::span<const std::string> arguments) {
  auto flags = pairs(arguments, {"--origin", "--genesis", "--listen-port", "--admin-port", "--state-dir", "--tls-cert",
                                 "--tls-key", "--monetary-fork-pin", "--reward-challenges", "--bootstrap"});
  if (!flags) return fail(flags.error());
  ServeOptions options;
  auto& f = *flags;
  // operator[] on the map inserts a missing key, so flags are tested with contains() before they
  // are read.
  if (!f.contains("--state-dir")) return fail(kNeedsStateDir);
  if (!f.contains("--genesis")) return fail(kNeedsGenesis);
  options.stateDir = f["--state-dir"];
  options.genesis = f["--genesis"];
  // 66 is the prefix plus 64 digits. Testing the size first keeps substr(2) within the text.
  if (options.genesis.size() != 66 || !options.genesis.starts_with("0x") || !lowerHex(options.genesis.substr(2))) {
    return fail(kBadGenesis);
  }
  if (f.contains("--origin")) {
    if (!validOrigin(f["--origin"])) return fail(kBadOrigin);
    options.origin = f["--origin"];
  }
  if (f.contains("--listen-port")) {
    auto p = port(f["--listen-port"]);
    if (!p) return fail(p.error());
    options.listenPort = *p;
  }
  if (f.contains("--admin-port")) {
    auto p = port(f["--admin-port"]);
    if (!p) return fail(p.error());
    options.adminPort = *p;
  }
  if (f.contains("--monetary-fork-pin")) {
    const std::string& text = f["--monetary-fork-pin"];
    std::uint64_t pin = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pin);
    // The upper bound equals kLargestActivationPin and also stands in the text of kBadPin, so the
    // three must change together.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || pin < 1 || pin > 2147483647) {
      return fail(kBadPin);
    }
    options.monetaryForkPin = pin;
  }
  if (f.contains("--reward-challenges")) {
    if (f["--reward-challenges"] != "on" && f["--reward-challenges"] != "off") return fail(kBadOnOff);
    options.rewardChallenges = f["--reward-challenges"] == "on";
  }
  // The two answers differ when exactly one of the pair is given; both or neither pass.
  if (f.contains("--tls-cert") != f.contains("--tls-key")) return fail(kHalfTls);
  if (f.contains("--tls-cert")) {
    options.tlsCertificate = f["--tls-cert"];
    options.tlsKey = f["--tls-key"];
  }
  if (f.contains("--bootstrap")) options.bootstrap = f["--bootstrap"];
  return options;
}

Result<InviteOptions> parseInvite(std::span<const std::string> arguments) {
  auto flags = pairs(arguments, {"--state-dir", "--origin", "--out", "--lifetime-seconds"});
  if (!flags) return fail(flags.error());
  auto& f = *flags;
  InviteOptions options;
  if (!f.contains("--state-dir")) return fail(kNeedsStateDir);
  options.stateDir = f["--state-dir"];
  if (f.contains("--origin")) options.origin = f["--origin"];
  if (f.contains("--out")) options.out = f["--out"];
  if (f.contains("--lifetime-seconds")) {
    const std::string& text = f["--lifetime-seconds"];
    // The number goes straight into the option, whose default stays when the flag is absent. "60s"
    // is refused because parsing stops at the s.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), options.lifetimeSeconds);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return fail(kBadNumber);
  }
  return options;
}

}  // namespace korva::wallet
