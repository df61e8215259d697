#include "consensus/monetary_fork.hpp"

#include <algorithm>

#include "core/ascii.hpp"
#include "core/settings.hpp"
#include "crypto/sha256.hpp"
#include "encoding/hex.hpp"
#include "json/encode.hpp"

namespace korva::consensus {
namespace {

constexpr std::string_view kPolicyDomain = "korva/native-monetary-policy/v1";

// The record whose hash names the policy; it exists only to be written and hashed.
struct PolicyRecord {
  std::string Domain;
  std::uint64_t Height = 0;
  std::string Parent;
  std::string Balance;
  std::string Collector;
  std::uint8_t Decimals = 0;
  std::uint64_t Fee = 0;
};

}  // namespace

}  // namespace korva::consensus

namespace korva {

template <>
struct json::Schema<consensus::PolicyRecord> {
  static constexpr auto fields = std::tuple{json::field("Domain", &consensus::PolicyRecord::Domain),
                                            json::field("Height", &consensus::PolicyRecord::Height),
                                            json::field("Parent", &consensus::PolicyRecord::Parent),
                                            json::field("Balance", &consensus::PolicyRecord::Balance),
                                            json::field("Collector", &consensus::PolicyRecord::Collector),
                                            json::field("Decimals", &consensus::PolicyRecord::Decimals),
                                            json::field("Fee", &consensus::PolicyRecord::Fee)};
};

}  // namespace korva

namespace korva::consensus {

namespace {

// Removes one leading "0x" if present; the rest must be hex digits of either case for exactly n bytes.
bool hexOfSize(std::string_view text, std::size_t n) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  auto bytes = encoding::hexDecode(text);
  return bytes && bytes->size() == n;
}

bool prefixedHexOfSize(std::string_view text, std::size_t n) { return text.starts_with("0x") && hexOfSize(text, n); }

// ASCII letters only: the identifier counts only for anchors that passed Validate, which are ASCII
// hex, and there this is the Unicode lower-case mapping.
bool zeroAddress(std::string_view text) { return ascii::lower(text) == "0x" + std::string(40, '0'); }

}  // namespace

Status MonetaryForkConfiguration::Validate(std::uint64_t chainId, std::string_view genesisHash,
                                           std::string_view leaderPublicKey) const {
  if (!Enabled) {
    if (ActivationPin != 0 || !ParentHash.empty() || !BalanceHash.empty() || !Collector.empty()) {
      return fail(kDisabledForkPartial);
    }
    return {};
  }
  if (chainId != kChainId || ActivationPin < 1 || ActivationPin > kMaxActivationPin) return fail(kForkChainOrPin);
  const bool anchored = prefixedHexOfSize(genesisHash, 32) && hexOfSize(leaderPublicKey, 32) &&
                        prefixedHexOfSize(ParentHash, 32) && prefixedHexOfSize(BalanceHash, 32) &&
                        prefixedHexOfSize(Collector, 20) && !zeroAddress(Collector);
  if (!anchored) return fail(kForkAnchors);
  return {};
}

std::string MonetaryForkConfiguration::PolicyID() const {
  if (!Enabled) return {};
  // Without a digest there is no identifier, and an enabled fork with none matches no manifest.
  auto digest = crypto::sha256(bytesOf(policyRecordText(*this)));
  return digest ? "0x" + encoding::hexEncode(*digest) : std::string();
}

std::string policyRecordText(const MonetaryForkConfiguration& configuration) {
  return json::encode(PolicyRecord{
      .Domain = std::string(kPolicyDomain),
      .Height = configuration.ActivationPin,
      .Parent = ascii::lower(configuration.ParentHash),
      .Balance = ascii::lower(configuration.BalanceHash),
      .Collector = ascii::lower(configuration.Collector),
      .Decimals = kNativeDecimals,
      .Fee = kFlatFee,
  });
}

}  // namespace korva::consensus
