#pragma once
// The anchored monetary fork: from which block on the chain charges its flat fee in the native unit,
// and the anchors (parent block, balance commitment, collector) that pin the fork to one history.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace korva::consensus {

inline constexpr std::string_view kDisabledForkPartial =
    "disabled monetary fork must not carry partial activation settings";
inline constexpr std::string_view kForkChainOrPin =
    "monetary fork requires private chain 3133707 and a nonzero bounded activation pin";
inline constexpr std::string_view kForkAnchors =
    "monetary fork requires original genesis/leader, parent pin, balance commitment and nonzero collector anchors";

// The native unit's decimal places and the flat fee in base units; the participant reports the same.
inline constexpr std::uint8_t kNativeDecimals = 6;
inline constexpr std::uint64_t kFlatFee = 500000;
// Activation heights stay within a signed 32-bit block number.
inline constexpr std::uint64_t kMaxActivationPin = 2147483647;

struct MonetaryForkConfiguration {
  bool Enabled = false;
  std::uint64_t ActivationPin = 0;
  std::string ParentHash;
  std::string BalanceHash;
  std::string Collector;

  // Whether the fork's anchors are complete and well formed for this chain. Hex digits of either case
  // pass here; the manifest's own rules ask for lower case.
  Status Validate(std::uint64_t chainId, std::string_view genesisHash, std::string_view leaderPublicKey) const;

  // "0x" and the SHA-256 of the fork's policy record in compact JSON, as 64 lower-case hex digits; the
  // empty text when the fork is disabled. Letter case of the anchors does not change it.
  std::string PolicyID() const;

  bool operator==(const MonetaryForkConfiguration&) const = default;
};

// The compact JSON text of the policy record that PolicyID hashes, for an enabled configuration.
std::string policyRecordText(const MonetaryForkConfiguration& configuration);

}  // namespace korva::consensus
