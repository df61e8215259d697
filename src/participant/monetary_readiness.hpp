/*
 * Describes the participant's monetary policy answer as nested structs, with the JSON member names
 * and the constants it is compared with. An answer holds a raw error and a policy, and the policy
 * holds its head, activation and fee. verifyMonetaryReadiness fills these through the schemas at
 * the end, and checkMonetaryPolicy then compares them with the manifest and the node status.
 */
#pragma once
// Whether the participant replayed the manifest's anchored monetary fork exactly: the policy it
// reports over JSON-RPC against the manifest and the node status just read.
#include <cstdint>
#include <string>
#include <string_view>

#include "consensus/manifest.hpp"
#include "core/error.hpp"
#include "json/schema.hpp"
#include "participant/local_api.hpp"
#include "participant/node_status.hpp"

namespace korva::participant {

// Also the outcome when the answer carries a JSON-RPC error, or when its head is not the one in
// the node status.
inline constexpr std::string_view kMonetaryPolicyNotReplayed = "participant has not replayed the pinned monetary policy";
// Given only after the chain, head and activation have matched, so it points at the active flag,
// the decimals or the fee.
inline constexpr std::string_view kFeePolicyDiffers = "participant denomination or fee policy differs";

inline constexpr std::string_view kMonetaryPolicyMethod = "korva_getMonetaryPolicy";
// Compared for equality: a higher version is refused just as a lower one is.
inline constexpr std::int64_t kMonetaryPolicyVersion = 1;
// The fee kind required once the committed head has reached the activation pin.
inline constexpr std::string_view kFlatFeeKind = "flat";
// The fee kind required while the committed head is below the activation pin.
inline constexpr std::string_view kLegacyFeeKind = "legacy-gas";

// The block the policy was reported at. Its number is numeric here but text in NodeStatus, so the
// check converts it before comparing.
struct PolicyHead {
  std::uint64_t Number = 0;
  std::string Hash;
};

struct PolicyActivation {
  // Must be true even before the activation height is reached, unlike Active.
  bool Enabled = false;
  bool Active = false;  // the fork is in force at the committed head
  // The first height at which the fork is in force, and itself a pinned value that must equal the
  // manifest's.
  std::uint64_t ActivationPin = 0;
  std::string ParentHash;
  std::string BalanceHash;
  std::string PolicyID;
};

struct PolicyFee {
  std::string Kind;
  // Compared as text with the flat fee in decimal digits; must be empty before activation.
  std::string AmountUnits;
  // Must equal the manifest's collector from the activation height on, and be empty before it.
  std::string Collector;
};

// The participant's answer to korva_getMonetaryPolicy.
struct MonetaryPolicy {
  // Starts at zero, which differs from the required version, so a policy that was never filled in
  // cannot pass.
  std::int64_t Version = 0;
  std::uint64_t ChainID = 0;
  std::string GenesisHash;
  // Must be zero before activation and consensus::kNativeDecimals from then on.
  std::int64_t NativeDecimals = 0;
  PolicyHead CommittedHead;
  PolicyActivation Activation;
  PolicyFee Fee;
};

// The whole JSON-RPC answer: "error" kept raw beside the policy.
struct MonetaryPolicyAnswer {
  // Judged by rpcError ahead of the policy's fields: an answer with a real error fails whatever
  // policy comes with it.
  json::Raw Error;
  MonetaryPolicy Result;
};

// Nothing is asked when the manifest has no monetary fork.
Status verifyMonetaryReadiness(const Context& context, LocalApi& api, const consensus::Manifest& manifest,
                               const NodeStatus& status);

// The comparison alone, for a manifest with a monetary fork.
Status checkMonetaryPolicy(const MonetaryPolicyAnswer& answer, const consensus::MonetaryManifest& fork,
                           const consensus::Manifest& manifest, const NodeStatus& status);

}  // namespace korva::participant

namespace korva {

// These specializations must be visible wherever an answer is decoded; the policy's own schema
// reaches this one through its committedHead field.
template <>
struct json::Schema<participant::PolicyHead> {
  static constexpr auto fields = std::tuple{field("number", &participant::PolicyHead::Number),
                                            field("hash", &participant::PolicyHead::Hash)};
};

template <>
struct json::Schema<participant::PolicyActivation> {
  static constexpr auto fields = std::tuple{
      field("enabled", &participant::PolicyActivation::Enabled),
      field("active", &participant::PolicyActivation::Active),
      field("activationPin", &participant::PolicyActivation::ActivationPin),
      field("parentHash", &participant::PolicyActivation::ParentHash),
      field("balanceHash", &participant::PolicyActivation::BalanceHash),
      field("policyId", &participant::PolicyActivation::PolicyID),
  };
};

template <>
struct json::Schema<participant::PolicyFee> {
  static constexpr auto fields = std::tuple{field("kind", &participant::PolicyFee::Kind),
                                            field("amountUnits", &participant::PolicyFee::AmountUnits),
                                            field("collector", &participant::PolicyFee::Collector)};
};

// Three of these fields are structs with schemas of their own above, so a renamed JSON member is
// changed in the schema of the struct that holds it.
template <>
struct json::Schema<participant::MonetaryPolicy> {
  static constexpr auto fields = std::tuple{
      field("version", &participant::MonetaryPolicy::Version),
      field("chainId", &participant::MonetaryPolicy::ChainID),
      field("genesisHash", &participant::MonetaryPolicy::GenesisHash),
      field("nativeDecimals", &participant::MonetaryPolicy::NativeDecimals),
      field("committedHead", &participant::MonetaryPolicy::CommittedHead),
      field("activation", &participant::MonetaryPolicy::Activation),
      field("fee", &participant::MonetaryPolicy::Fee),
  };
};

// Has no fields for the envelope's version and id, so neither takes part in the check.
template <>
struct json::Schema<participant::MonetaryPolicyAnswer> {
  static constexpr auto fields = std::tuple{field("error", &participant::MonetaryPolicyAnswer::Error),
                                            field("result", &participant::MonetaryPolicyAnswer::Result)};
};

}  // namespace korva
