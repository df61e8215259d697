#pragma once
// The genesis hash the tests pair with, and manifests that pass every rule: the one place a test
// takes a valid manifest from and changes the part it is about.
#include <string>

#include "consensus/manifest.hpp"
#include "core/settings.hpp"

namespace korva::testing_manifest {

inline const std::string kGenesis = "0x8d1d3b4c5b0f2e7a9c6f04a1d2e3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5";
inline const Settings kSettings{"https://wallet.test.example", kGenesis};

// Without a probe, a replay policy or a monetary fork; the leader key is a real Ed25519 public key
// (RFC 8032's first), as the participant's configuration carries it.
inline consensus::Manifest validManifest(const Settings& settings = kSettings) {
  return {
      .Version = 1,
      .ChainID = 3133707,
      .GenesisHash = settings.genesisHash,
      .LeaderPublicKey = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
      .CoinbaseAddress = "0x00000000000000000000000000000000000000c0",
      .GasLimit = 10000000,
      .Rendezvous = "korva-private-rendezvous",
      .ProtocolID = "/korva-capped/3133707/1.0.0",
      .BootstrapPeerID = "12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR",
      .RelayURL = settings.relayUrl(),
      .TelemetryURL = settings.heartbeatUrl(),
      .ControlURL = settings.controlUrl(),
  };
}

inline consensus::ReplayManifest validReplay() { return consensus::ReplayManifest{1, true, 512, 8388608}; }

// With a replay policy and a monetary fork at pin 4096 (its identifier computed apart from this code).
inline consensus::Manifest forkManifest(const Settings& settings = kSettings) {
  consensus::Manifest m = validManifest(settings);
  m.Replay = validReplay();
  m.MonetaryFork = consensus::MonetaryManifest{
      .Enabled = true,
      .ActivationPin = 4096,
      .ParentHash = "0x0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
      .BalanceHash = "0xfedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210",
      .Collector = "0xa1b2c3d4e5f60718293a4b5c6d7e8f9012345678",
      .PolicyID = "0xa9f1cdc08d008e02c2ee3b20c9877d284913aa114058e335280cd7abc91baedf",
  };
  return m;
}

}  // namespace korva::testing_manifest
