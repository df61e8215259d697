/*
 * Decides whether a manifest may be used and whether a newer one may follow it. validate runs its
 * checks in a fixed order, returns the first failure and leaves the optional replay and fork
 * sections to validateReplayPolicy. verifyManifestUpgrade puts the fetched manifest through
 * validate before comparing it with the adopted one, which is not checked again. No state is kept
 * between calls, so the caller supplies the adopted manifest each time.
 */
#include "consensus/manifest.hpp"

#include <algorithm>

#include "consensus/monetary_fork.hpp"
#include "core/patterns.hpp"
#include "encoding/peer_id.hpp"

namespace korva::consensus {
namespace {

// The whole text matches "^[a-z0-9-]{20,100}$".
bool rendezvousText(std::string_view text) {
  const auto allowed = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
  return text.size() >= 20 && text.size() <= 100 && std::ranges::all_of(text, allowed);
}

bool validProbe(const Probe& probe) {
  return patterns::address(probe.Address) && patterns::hash(probe.CodeHash) && patterns::hash(probe.StorageSlot) &&
         patterns::hash(probe.StorageValue);
}

// Only ASCII letters need looking at: a collector with any other character fails the fork's own hex
// test, with the same result.
bool hasUpperCase(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Dereferences MonetaryFork, so the caller must first check that it is set. A fork is accepted
// only together with a replay policy.
bool validMonetaryFork(const Manifest& manifest) {
  const MonetaryManifest& fork = *manifest.MonetaryFork;
  if (!manifest.Replay || !fork.Enabled) return false;
  if (!patterns::hash(fork.ParentHash) || !patterns::hash(fork.BalanceHash) || !patterns::hash(fork.PolicyID)) {
    return false;
  }
  // Validate accepts hex digits of either case and PolicyID lower-cases them, so neither would
  // turn away a mixed-case collector; this line does.
  if (hasUpperCase(fork.Collector)) return false;
  const MonetaryForkConfiguration configuration{
      .Enabled = fork.Enabled,
      .ActivationPin = fork.ActivationPin,
      .ParentHash = fork.ParentHash,
      .BalanceHash = fork.BalanceHash,
      .Collector = fork.Collector,
  };
  if (!configuration.Validate(manifest.ChainID, manifest.GenesisHash, manifest.LeaderPublicKey)) return false;
  // The identifier is computed again from the anchors, so a changed pin or hash under an old
  // PolicyID fails.
  const std::string id = configuration.PolicyID();
  return !id.empty() && fork.PolicyID == id;
}

}  // namespace

Status validate(const Manifest& manifest, const Settings& settings) {
  if (manifest.Version != kManifestVersion || manifest.ChainID != kChainId ||
      manifest.GenesisHash != settings.genesisHash) {
    return fail(kInvalidManifest);
  }
  if (!patterns::key(manifest.LeaderPublicKey) || !patterns::address(manifest.CoinbaseAddress)) {
    return fail(kInvalidManifest);
  }
  if (manifest.GasLimit != kGasLimit) return fail(kInvalidManifest);
  if (!rendezvousText(manifest.Rendezvous) || manifest.ProtocolID != kProtocolId) return fail(kInvalidProtocol);
  if (!encoding::parsePeerId(manifest.BootstrapPeerID)) return fail(kInvalidBootstrapPeer);
  if (manifest.RelayURL != settings.relayUrl() || manifest.TelemetryURL != settings.heartbeatUrl() ||
      manifest.ControlURL != settings.controlUrl()) {
    return fail(kUnapprovedEndpoint);
  }
  if (manifest.Probe && !validProbe(*manifest.Probe)) return fail(kInvalidProbe);
  return validateReplayPolicy(manifest);
}

Status validateReplayPolicy(const Manifest& manifest) {
  // Compared as a whole, so tighter limits fail too: 256 pins are refused just as 1024 are.
  const ReplayManifest bounded{
      .Version = kReplayVersion,
      .PagedSync = true,
      .MaxReplayPins = kMaxReplayPins,
      .MaxReplayBytes = kMaxReplayBytes,
  };
  if (manifest.Replay && *manifest.Replay != bounded) return fail(kInvalidReplayPolicy);
  if (manifest.MonetaryFork && !validMonetaryFork(manifest)) return fail(kInvalidMonetaryFork);
  return {};
}

Status verifyManifestUpgrade(const Manifest& adopted, const Manifest& fetched, const Settings& settings) {
  if (auto valid = validate(fetched, settings); !valid) return valid;
  // Comparing the optionals catches removal as well as change, since an empty one differs from a
  // set one. An adopted manifest without a fork skips the test, which lets one be added.
  if (adopted.MonetaryFork && adopted.MonetaryFork != fetched.MonetaryFork) return fail(kMonetaryForkChanged);
  if (adopted.Replay && adopted.Replay != fetched.Replay) return fail(kReplayPolicyChanged);

  // With both policies cleared on copies, the defaulted comparison covers the remaining fields,
  // Probe included, so an upgrade cannot add a probe.
  Manifest adoptedRest = adopted;
  Manifest fetchedRest = fetched;
  adoptedRest.MonetaryFork.reset();
  adoptedRest.Replay.reset();
  fetchedRest.MonetaryFork.reset();
  fetchedRest.Replay.reset();
  if (adoptedRest != fetchedRest) return fail(kManifestReplaced);
  return {};
}

}  // namespace korva::consensus
