/*
 * Turns the command line, the bootstrap address and the configuration document into checked
 * structs. The three parsers work on values handed to them and open no files; parseCommandLine
 * only records the path of the configuration. They stop at the first problem and return a fixed
 * message for its kind, so a caller gets either a complete struct or an error. Optional
 * configuration members fall back to defaults, even when they have the wrong type.
 */
#include "participant/peer_config.hpp"

#include <boost/json/parse.hpp>
#include <charconv>

#include "platform/platform.hpp"

namespace korva::peer {
namespace {

constexpr std::string_view kBadArguments = "unknown flag or missing value";
constexpr std::string_view kMissingArguments = "-id and -f are required";
constexpr std::string_view kBadBootstrap = "-bootstrap_nodes must be /ip4/<address>/tcp/<port>/p2p/<peer id>";
constexpr std::string_view kBadConfig = "participant.yml must be a JSON object with peer.apiport, evm.chainid and evm.expectedgenesis";

// Absent and not an object look the same to the caller: both give null. The pointer is into the
// parent and lives only as long as the parsed document.
const boost::json::object* objectAt(const boost::json::object& parent, std::string_view key) {
  const boost::json::value* value = parent.if_contains(key);
  return value != nullptr && value->is_object() ? &value->as_object() : nullptr;
}

std::optional<std::uint64_t> unsignedAt(const boost::json::object& parent, std::string_view key) {
  const boost::json::value* value = parent.if_contains(key);
  if (value == nullptr) return std::nullopt;
  // The parser stores a whole number as int64 if it fits and as uint64 above that, so both kinds
  // have to be accepted. Negative numbers, fractions and numbers in quotes give nullopt.
  if (value->is_uint64()) return value->as_uint64();
  if (value->is_int64() && value->as_int64() >= 0) return static_cast<std::uint64_t>(value->as_int64());
  return std::nullopt;
}

std::string textAt(const boost::json::object& parent, std::string_view key) {
  const boost::json::value* value = parent.if_contains(key);
  return value != nullptr && value->is_string() ? std::string(value->as_string()) : std::string();
}

}  // namespace

Result<CommandLine> parseCommandLine(std::span<const std::string> arguments) {
  CommandLine out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& flag = arguments[i];
    // The one flag without a value, so it is handled before the check that another argument
    // follows.
    if (flag == "-bootstrap") {
      out.bootstrap = true;
      continue;
    }
    if (i + 1 >= arguments.size()) return fail(kBadArguments);
    // The next argument is taken as the value whatever it looks like: "-id -f" names the identity
    // "-f". When a flag is repeated, the last value stands.
    const std::string& value = arguments[++i];
    if (flag == "-id") {
      out.identityName = value;
    } else if (flag == "-f") {
      out.configFile = platform::utf8Path(value);
    } else if (flag == "-bootstrap_nodes") {
      auto address = parseBootstrapAddress(value);
      if (!address) return fail(address.error());
      out.bootstrapNode = *address;
    } else if (flag == "-rendezvous") {
      out.rendezvous = value;
    } else if (flag == "-protocol") {
      out.protocol = value;
    } else {
      return fail(kBadArguments);
    }
  }
  if (out.identityName.empty() || out.configFile.empty()) return fail(kMissingArguments);
  return out;
}

Result<BootstrapAddress> parseBootstrapAddress(std::string_view text) {
  std::vector<std::string_view> parts;
  // Each round takes one "/" and the text up to the next, so a valid address gives exactly six
  // parts. A trailing slash adds an empty seventh and is refused by the count below.
  while (!text.empty()) {
    if (text.front() != '/') return fail(kBadBootstrap);
    text.remove_prefix(1);
    std::size_t end = text.find('/');
    parts.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
  }
  // Checks only which characters occur; whether they form an address is settled by make_address in
  // keepBootstrapConnection.
  const bool dottedQuad = !parts.empty() && parts[0] == "ip4" && parts.size() > 1 && !parts[1].empty() &&
                          parts[1].find_first_not_of("0123456789.") == std::string_view::npos;
  // The count is tested first, which makes the fixed indices after it valid.
  if (parts.size() != 6 || !dottedQuad || parts[2] != "tcp" || parts[4] != "p2p" || parts[5].empty()) {
    return fail(kBadBootstrap);
  }
  // Read into a wider type than the port's, so that 65536 is seen and refused instead of wrapping
  // to 0.
  unsigned port = 0;
  auto [end, ec] = std::from_chars(parts[3].data(), parts[3].data() + parts[3].size(), port);
  if (ec != std::errc{} || end != parts[3].data() + parts[3].size() || port == 0 || port > 65535) {
    return fail(kBadBootstrap);
  }
  return BootstrapAddress{std::string(parts[1]), static_cast<std::uint16_t>(port), std::string(parts[5])};
}

Result<PeerConfig> parseConfig(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value document = boost::json::parse(text, ec);
  if (ec || !document.is_object()) return fail(kBadConfig);
  const boost::json::object* peer = objectAt(document.as_object(), "peer");
  const boost::json::object* evm = objectAt(document.as_object(), "evm");
  if (peer == nullptr || evm == nullptr) return fail(kBadConfig);
  auto apiPort = unsignedAt(*peer, "apiport");
  auto chainId = unsignedAt(*evm, "chainid");
  PeerConfig config;
  config.genesisHash = textAt(*evm, "expectedgenesis");
  // The range check has to come before the narrowing cast below. A chain id of 0 is accepted; only
  // a missing or unusable one is refused.
  if (!apiPort || *apiPort == 0 || *apiPort > 65535 || !chainId || config.genesisHash.empty()) return fail(kBadConfig);
  config.apiPort = static_cast<std::uint16_t>(*apiPort);
  config.chainId = *chainId;
  const boost::json::value* paged = evm->if_contains("pagedsync");
  config.pagedSync = paged != nullptr && paged->is_bool() && paged->as_bool();
  // Any object here, even an empty one, sets monetaryFork, with Enabled false and pin 0 by
  // default. That is enough for the "before" and "after" knobs to take effect in committedHead.
  if (const boost::json::object* fork = objectAt(*evm, "monetaryfork")) {
    const boost::json::value* enabled = fork->if_contains("enabled");
    config.monetaryFork = consensus::MonetaryForkConfiguration{
        .Enabled = enabled != nullptr && enabled->is_bool() && enabled->as_bool(),
        .ActivationPin = unsignedAt(*fork, "activationpin").value_or(0),
        .ParentHash = textAt(*fork, "parenthash"),
        .BalanceHash = textAt(*fork, "balancehash"),
        .Collector = textAt(*fork, "collector"),
    };
  }
  return config;
}

}  // namespace korva::peer
