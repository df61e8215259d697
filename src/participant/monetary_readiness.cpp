/*
 * Compares the monetary policy the participant reports with the fork in the manifest.
 * verifyMonetaryReadiness fetches the policy and hands it, with the status its caller read
 * earlier, to checkMonetaryPolicy. That first settles chain, head and fork pins, and only then
 * judges the denomination and fee.
 */
#include "participant/monetary_readiness.hpp"

#include "consensus/monetary_fork.hpp"

namespace korva::participant {

Status checkMonetaryPolicy(const MonetaryPolicyAnswer& answer, const consensus::MonetaryManifest& fork,
                           const consensus::Manifest& manifest, const NodeStatus& status) {
  const MonetaryPolicy& policy = answer.Result;
  // The policy's head must equal the status head in hash and number, so a head that moved between
  // the two reads also fails here. The status holds its number as text, so the policy's is printed
  // for the comparison: 12 matches "12" but not "012".
  const bool replayed = !rpcError(answer.Error) && policy.Version == kMonetaryPolicyVersion &&
                        policy.ChainID == manifest.ChainID && policy.GenesisHash == manifest.GenesisHash &&
                        policy.CommittedHead.Hash == status.HeadHash &&
                        std::to_string(policy.CommittedHead.Number) == status.HeadNumber &&
                        policy.Activation.Enabled && policy.Activation.PolicyID == fork.PolicyID &&
                        policy.Activation.ActivationPin == fork.ActivationPin &&
                        policy.Activation.ParentHash == fork.ParentHash &&
                        policy.Activation.BalanceHash == fork.BalanceHash;
  if (!replayed) return fail(kMonetaryPolicyNotReplayed);

  // The pin itself counts as forked. With a pin of 100, head 99 needs Active false and the legacy
  // fee, while head 100 needs Active true and the flat fee.
  const bool forked = policy.CommittedHead.Number >= fork.ActivationPin;
  bool regime = policy.Activation.Active == forked;
  if (forked) {
    regime = regime && policy.NativeDecimals == consensus::kNativeDecimals && policy.Fee.Kind == kFlatFeeKind &&
             policy.Fee.AmountUnits == std::to_string(consensus::kFlatFee) && policy.Fee.Collector == fork.Collector;
  } else {
    // Before the pin the amount and collector must be empty, so fork values reported early are
    // refused.
    regime = regime && policy.NativeDecimals == 0 && policy.Fee.Kind == kLegacyFeeKind &&
             policy.Fee.AmountUnits.empty() && policy.Fee.Collector.empty();
  }
  if (!regime) return fail(kFeePolicyDiffers);
  return {};
}

Status verifyMonetaryReadiness(const Context& context, LocalApi& api, const consensus::Manifest& manifest,
                               const NodeStatus& status) {
  // This return also guards the dereference of the optional fork in the last line.
  if (!manifest.MonetaryFork) return {};
  const RpcRequest request{.Method = std::string(kMonetaryPolicyMethod), .Params = {}};
  MonetaryPolicyAnswer answer;
  if (auto exchanged = api.local(context, "POST", kRpcPath, request, answer); !exchanged) return fail(exchanged.error());
  return checkMonetaryPolicy(answer, *manifest.MonetaryFork, manifest, status);
}

}  // namespace korva::participant
