/*
 * Builds constant test values on first use and keeps them for the whole process, so the many
 * inputs of one fuzz run share them instead of rebuilding them. Each value draws on the ones
 * before it: the settings feed the plain manifest, a copy of that becomes the fork manifest, and
 * the node status takes its genesis hash from the same settings. Callers get const references, so
 * no input can alter what the next one is checked against.
 */
#pragma once
// The fixed side of the checks that follow a read: a companion built for one origin and genesis
// hash, paired to a valid manifest with a replay policy and a monetary fork, and a node status of it.
#include <string>

#include "consensus/manifest.hpp"
#include "consensus/monetary_fork.hpp"
#include "consensus/valid_manifest.hpp"
#include "core/settings.hpp"
#include "participant/node_status.hpp"

namespace korva::fuzz {

inline const Settings& fuzzSettings() {
  static const Settings settings{"https://wallet.korva.test", testing_manifest::kGenesis};
  return settings;
}

inline const consensus::Manifest& plainManifest() {
  static const consensus::Manifest manifest = testing_manifest::validManifest(fuzzSettings());
  return manifest;
}

// Starts from a copy of the plain manifest, so the two differ at most in Replay and MonetaryFork.
inline consensus::Manifest makeForkManifest() {
  consensus::Manifest manifest = plainManifest();
  manifest.Replay = testing_manifest::validReplay();
  // Built first because PolicyID() is computed from this configuration. The hashes are 0x and 64
  // hex digits, the collector 0x and 40.
  consensus::MonetaryForkConfiguration fork{.Enabled = true,
                                            .ActivationPin = 100,
                                            .ParentHash = "0x" + std::string(64, 'b'),
                                            .BalanceHash = "0x" + std::string(64, 'c'),
                                            .Collector = "0x" + std::string(40, 'd')};
  // Copies each field from fork, so the id and the fields it was computed from agree; change
  // values there, not here.
  manifest.MonetaryFork = consensus::MonetaryManifest{.Enabled = true,
                                                      .ActivationPin = fork.ActivationPin,
                                                      .ParentHash = fork.ParentHash,
                                                      .BalanceHash = fork.BalanceHash,
                                                      .Collector = fork.Collector,
                                                      .PolicyID = fork.PolicyID()};
  return manifest;
}

inline const consensus::Manifest& forkManifest() {
  static const consensus::Manifest manifest = makeForkManifest();
  return manifest;
}

inline const participant::NodeStatus& readyStatus() {
  // Head 200 lies past the fork manifest's ActivationPin of 100. HeadHash is 62 + 2 = 64 hex
  // digits.
  static const participant::NodeStatus status{.ChainID = kChainId,
                                              .GenesisHash = fuzzSettings().genesisHash,
                                              .HeadNumber = "200",
                                              .HeadHash = "0x" + std::string(62, 'c') + "d9",
                                              .PeerCount = 1,
                                              .PeerID = "12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR",
                                              .ProcessMemoryBytes = 1 << 20,
                                              .VersionString = std::string(kVersionLabel)};
  return status;
}

}  // namespace korva::fuzz
