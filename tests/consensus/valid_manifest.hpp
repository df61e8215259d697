#pragma once
// A manifest that passes every rule for given settings, for tests that need a paired directory.
#include <string>

#include "consensus/manifest.hpp"
#include "core/settings.hpp"

namespace korva::testing_manifest {

inline consensus::Manifest validManifest(const Settings& settings) {
  consensus::Manifest m;
  m.Version = 1;
  m.ChainID = 3133707;
  m.GenesisHash = settings.genesisHash;
  m.LeaderPublicKey = std::string(64, 'a');
  m.CoinbaseAddress = "0x" + std::string(40, 'B');
  m.GasLimit = 10000000;
  m.Rendezvous = "korva-private-rendezvous";
  m.ProtocolID = "/korva-capped/3133707/1.0.0";
  m.BootstrapPeerID = "12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR";
  m.RelayURL = settings.relayUrl();
  m.TelemetryURL = settings.heartbeatUrl();
  m.ControlURL = settings.controlUrl();
  return m;
}

inline consensus::ReplayManifest validReplay() { return consensus::ReplayManifest{1, true, 512, 8388608}; }

}  // namespace korva::testing_manifest
