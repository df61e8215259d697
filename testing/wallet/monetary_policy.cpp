/*
 * Derives a monetary fork from the genesis hash and an activation pin, and adds it to a manifest.
 * The parent, balance and collector values come from the genesis hash alone, so two pins on one
 * chain share them. The policy identifier hashes those values together with the pin and thus
 * differs between the pins.
 */
#include "wallet/monetary_policy.hpp"

#include <boost/json/serialize.hpp>
#include <algorithm>

#include "wallet/identifiers.hpp"

namespace korva::wallet {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower needs a value that fits unsigned char, and a plain char may be negative.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// Lower-casing the hex texts makes the identifier independent of their letter case. A change
// anywhere else in the record, even an added space, gives another identifier.
std::string monetaryPolicyId(std::uint64_t activationPin, std::string_view parentHash, std::string_view balanceHash,
                             std::string_view collector) {
  // Written by hand rather than through an object, so that the member order is the record's own.
  std::string record = R"({"Domain":"korva/native-monetary-policy/v1","Height":)" + std::to_string(activationPin) +
                       R"(,"Parent":")" + lower(parentHash) + R"(","Balance":")" + lower(balanceHash) +
                       R"(","Collector":")" + lower(collector) + R"(","Decimals":6,"Fee":500000})";
  return "0x" + sha256Hex(record);
}

boost::json::object replayPolicy() {
  return boost::json::object{{"version", 1}, {"pagedSync", true}, {"maxReplayPins", 512}, {"maxReplayBytes", 8388608}};
}

boost::json::object monetaryFork(std::string_view genesis, std::uint64_t activationPin) {
  std::string seed(genesis);
  std::string parent = "0x" + sha256Hex("korva-wallet-dev fork parent " + seed);
  std::string balance = "0x" + sha256Hex("korva-wallet-dev fork balance " + seed);
  // Never the zero address: the digest's first byte is forced nonzero.
  std::string collector = "0x1" + sha256Hex("korva-wallet-dev fork collector " + seed).substr(0, 39);
  // The values hashed here are the ones returned below, so policyId can be recomputed from the
  // fork itself.
  std::string policy = monetaryPolicyId(activationPin, parent, balance, collector);
  return boost::json::object{{"enabled", true},          {"activationPin", activationPin}, {"parentHash", parent},
                             {"balanceHash", balance},   {"collector", collector},         {"policyId", policy}};
}

void addMonetaryFork(boost::json::object& manifest, std::string_view genesis, std::uint64_t activationPin) {
  if (!manifest.contains("replay")) manifest["replay"] = replayPolicy();
  // Erasing first makes the new fork the last member; assigning over an old one would leave it in
  // its old place.
  manifest.erase("monetaryFork");
  manifest["monetaryFork"] = monetaryFork(genesis, activationPin);
}

}  // namespace korva::wallet
