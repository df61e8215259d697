/*
 * Runs the readiness checks in order and stops at the first that fails. The node status is read
 * once and judged for identity, peers and height; then come the monetary policy and, if the
 * manifest has a probe, the contract's code and storage. A last status read ties the probe's
 * answers to the head checked at the start.
 */
#include "participant/readiness.hpp"

#include "core/ascii.hpp"
#include "core/decimal.hpp"
#include "core/patterns.hpp"
#include "core/settings.hpp"
#include "crypto/keccak.hpp"
#include "encoding/hex.hpp"
#include "participant/monetary_readiness.hpp"

namespace korva::participant {
namespace {

// "0x" is dropped only in lower case and only when something could follow it.
std::string_view withoutPrefix(std::string_view text) {
  if (text.size() >= 2 && text.starts_with("0x")) text.remove_prefix(2);
  return text;
}

// Hashes the decoded bytes with Keccak-256 and compares that with the manifest's hash. An answer
// of "0x" decodes to no bytes and fails before hashing. A failed exchange is reported as code not
// replayed, without its own error.
Status checkCode(const Context& context, LocalApi& api, const consensus::Probe& probe) {
  auto result = api.rpc(context, "eth_getCode", {probe.Address, std::string(kLatestBlock)});
  if (!result) return fail(kCodeNotReplayed);
  auto code = encoding::hexDecode(withoutPrefix(*result));
  if (!code || code->empty()) return fail(kCodeNotReplayed);
  if ("0x" + encoding::hexEncode(crypto::keccak256(*code)) != probe.CodeHash) return fail(kCodeNotReplayed);
  return {};
}

Status checkStorage(const Context& context, LocalApi& api, const consensus::Probe& probe) {
  auto result = api.rpc(context, "eth_getStorageAt", {probe.Address, storageQuantity(probe.StorageSlot), std::string(kLatestBlock)});
  // Only letter case is forgiven: a value with fewer leading zeros than the manifest's does not
  // match.
  if (!result || !ascii::equalIgnoringCase(*result, probe.StorageValue)) return fail(kStorageNotReplayed);
  return {};
}

}  // namespace

Status checkIdentityAndPeers(const NodeStatus& status, const consensus::Manifest& manifest) {
  // The version must match exactly, and one peer is enough. The head hash is checked only for its
  // form, as the manifest gives no head to expect.
  if (status.VersionString != kVersionLabel || status.ChainID != manifest.ChainID ||
      status.GenesisHash != manifest.GenesisHash || !patterns::hash(status.HeadHash) || status.PeerCount < 1) {
    return fail(kIdentityOrPeersDiffer);
  }
  return {};
}

Status checkHeight(std::string_view headNumber, bool replayPolicy) {
  const auto number = wholeDecimal(headNumber);
  const std::uint64_t highest = replayPolicy ? kHighestHeadWithReplay : kHighestHeadWithoutReplay;
  // Text that is not a whole decimal number fails like a height that is too great. Without a
  // replay policy, "511" passes and "512" does not.
  if (!number || *number > highest) return fail(kHeightExceeds);
  return {};
}

std::string storageQuantity(std::string_view slot) {
  std::string_view digits = withoutPrefix(slot);
  // For all zeros or no digits the search returns npos, and min turns that into the full length,
  // since removing more than the view holds is undefined. "0x0010" becomes "0x10", and "0x0000"
  // becomes "0x0".
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  return "0x" + std::string(digits.empty() ? "0" : digits);
}

Readiness readiness(const Context& context, LocalApi& api, const consensus::Manifest& manifest) {
  Readiness out;
  if (auto read = api.local(context, "GET", kNodeStatusPath, net::none, out.status); !read) {
    out.verdict = fail(read.error());
    return out;
  }
  // The lambda lets each check return early while out.status keeps the first read for the caller.
  // The checks that need no exchange run before those that do.
  out.verdict = [&]() -> Status {
    if (auto checked = checkIdentityAndPeers(out.status, manifest); !checked) return checked;
    if (auto checked = checkHeight(out.status.HeadNumber, manifest.Replay.has_value()); !checked) return checked;
    if (auto checked = verifyMonetaryReadiness(context, api, manifest, out.status); !checked) return checked;
    if (!manifest.Probe) return {};
    if (auto checked = checkCode(context, api, *manifest.Probe); !checked) return checked;
    if (auto checked = checkStorage(context, api, *manifest.Probe); !checked) return checked;
    // The code and the storage word must belong to the head that was checked above.
    NodeStatus again;
    // A second read that fails gives the same verdict as a changed head, since the head can then
    // not be confirmed. Only the hash is compared, so a change in peers or memory does no harm.
    if (!api.local(context, "GET", kNodeStatusPath, net::none, again) || again.HeadHash != out.status.HeadHash) {
      return fail(kHeadChanged);
    }
    return {};
  }();
  return out;
}

}  // namespace korva::participant
