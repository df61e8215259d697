#pragma once
// Manifests and identities that pass every rule, for the participant tests.
#include <string>

#include "consensus/manifest.hpp"
#include "core/settings.hpp"
#include "crypto/keccak.hpp"
#include "encoding/hex.hpp"
#include "participant/identity.hpp"

namespace korva::participanttest {

inline const std::string kGenesis = "0x8d1d3b4c5b0f2e7a9c6f04a1d2e3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5";
inline const Settings kSettings{"https://wallet.test.example", kGenesis};
inline const std::string kHeadHash = "0x" + std::string(63, '0') + "7";

// Without a probe, a replay policy or a monetary fork.
inline consensus::Manifest plainManifest() {
  return {
      .Version = 1,
      .ChainID = 3133707,
      .GenesisHash = kGenesis,
      .LeaderPublicKey = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
      .CoinbaseAddress = "0x00000000000000000000000000000000000000c0",
      .GasLimit = 10000000,
      .Rendezvous = "korva-private-rendezvous",
      .ProtocolID = "/korva-capped/3133707/1.0.0",
      .BootstrapPeerID = "12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR",
      .RelayURL = "wss://wallet.test.example/api/wallet/nodes/relay",
      .TelemetryURL = "https://wallet.test.example/api/wallet/nodes/heartbeat",
      .ControlURL = "https://wallet.test.example/api/wallet/nodes/control",
  };
}

// With a replay policy and a monetary fork at pin 4096 (its identifier computed apart from this code).
inline consensus::Manifest forkManifest() {
  consensus::Manifest m = plainManifest();
  m.Replay = consensus::ReplayManifest{1, true, 512, 8388608};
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

// The substitute's built-in contract, as a wallet's manifest names it (its code hash computed here, apart
// from the substitute's own table).
inline consensus::Probe substituteProbe() {
  const std::string code = "602a60005260206000f3";
  return {.Address = "0x000000000000000000000000000000006b6f7276",
          .CodeHash = "0x" + encoding::hexEncode(crypto::keccak256(*encoding::hexDecode(code))),
          .StorageSlot = "0x0000000000000000000000000000000000000000000000000000000000000001",
          .StorageValue = "0x000000000000000000000000000000000000000000000000006b6f7276617065"};
}

inline participant::Identity sampleIdentity() {
  return {.Genesis = kGenesis,
          .Wallet = "0x" + std::string(40, 'e'),
          .Public = std::string(64, 'b'),
          .Private = std::string(64, 'c'),
          .APIPassword = std::string(64, 'd')};
}

}  // namespace korva::participanttest
