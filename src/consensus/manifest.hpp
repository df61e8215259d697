#pragma once
// The consensus manifest: the one private network a companion's participant may join. It comes from
// the wallet service, is checked against the values built into the program, and once adopted may
// only gain a replay policy or a monetary fork.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/settings.hpp"
#include "json/schema.hpp"

namespace korva::consensus {

inline constexpr std::string_view kInvalidManifest = "invalid private network consensus manifest";
inline constexpr std::string_view kInvalidProtocol = "invalid private network protocol";
inline constexpr std::string_view kInvalidBootstrapPeer = "invalid bootstrap peer";
inline constexpr std::string_view kUnapprovedEndpoint = "unapproved companion endpoint";
inline constexpr std::string_view kInvalidProbe = "invalid contract-state probe";
inline constexpr std::string_view kInvalidReplayPolicy = "invalid bounded signed-history replay policy";
inline constexpr std::string_view kInvalidMonetaryFork = "invalid anchored monetary fork policy";
inline constexpr std::string_view kMonetaryForkChanged = "the adopted monetary fork cannot change or disappear";
inline constexpr std::string_view kReplayPolicyChanged =
    "the adopted signed-history replay policy cannot change or disappear";
inline constexpr std::string_view kManifestReplaced = "the original paired consensus manifest cannot be replaced";

inline constexpr std::int64_t kManifestVersion = 1;
inline constexpr std::uint64_t kGasLimit = 10000000;
inline constexpr std::string_view kProtocolId = "/korva-capped/3133707/1.0.0";

// The only replay policy a participant may run with: paged sync, bounded in pins and bytes.
inline constexpr std::int64_t kReplayVersion = 1;
inline constexpr std::uint64_t kMaxReplayPins = 512;
inline constexpr std::uint64_t kMaxReplayBytes = 8388608;

// A contract whose code and one storage slot prove that the participant replayed the right state.
struct Probe {
  std::string Address;
  std::string CodeHash;
  std::string StorageSlot;
  std::string StorageValue;

  bool operator==(const Probe&) const = default;
};

struct ReplayManifest {
  std::int64_t Version = 0;
  bool PagedSync = false;
  std::uint64_t MaxReplayPins = 0;
  std::uint64_t MaxReplayBytes = 0;

  bool operator==(const ReplayManifest&) const = default;
};

struct MonetaryManifest {
  bool Enabled = false;
  std::uint64_t ActivationPin = 0;
  std::string ParentHash;
  std::string BalanceHash;
  std::string Collector;
  std::string PolicyID;

  bool operator==(const MonetaryManifest&) const = default;
};

struct Manifest {
  std::int64_t Version = 0;
  std::uint64_t ChainID = 0;
  std::string GenesisHash;
  std::string LeaderPublicKey;
  std::string CoinbaseAddress;
  std::uint64_t GasLimit = 0;
  std::string Rendezvous;
  std::string ProtocolID;
  std::string BootstrapPeerID;
  std::string RelayURL;
  std::string TelemetryURL;
  std::string ControlURL;
  std::optional<consensus::Probe> Probe;
  std::optional<ReplayManifest> Replay;
  std::optional<MonetaryManifest> MonetaryFork;

  bool operator==(const Manifest&) const = default;
};

// Checks the manifest against the chain, genesis hash and wallet endpoints this companion is built
// for, and every other field for form; the first rule broken decides the text.
Status validate(const Manifest& manifest, const Settings& settings);

// The replay policy and monetary fork rules: the last step of validate.
Status validateReplayPolicy(const Manifest& manifest);

// Whether `fetched` may take the place of `adopted`: it must be valid, keep an adopted monetary fork
// and replay policy as they are, and differ otherwise only by adding one of them.
Status verifyManifestUpgrade(const Manifest& adopted, const Manifest& fetched, const Settings& settings);

}  // namespace korva::consensus

namespace korva::json {

template <>
struct Schema<consensus::Probe> {
  static constexpr auto fields = std::tuple{
      field("address", &consensus::Probe::Address),
      field("codeHash", &consensus::Probe::CodeHash),
      field("storageSlot", &consensus::Probe::StorageSlot),
      field("storageValue", &consensus::Probe::StorageValue),
  };
};

template <>
struct Schema<consensus::ReplayManifest> {
  static constexpr auto fields = std::tuple{
      field("version", &consensus::ReplayManifest::Version),
      field("pagedSync", &consensus::ReplayManifest::PagedSync),
      field("maxReplayPins", &consensus::ReplayManifest::MaxReplayPins),
      field("maxReplayBytes", &consensus::ReplayManifest::MaxReplayBytes),
  };
};

template <>
struct Schema<consensus::MonetaryManifest> {
  static constexpr auto fields = std::tuple{
      field("enabled", &consensus::MonetaryManifest::Enabled),       field("activationPin", &consensus::MonetaryManifest::ActivationPin),
      field("parentHash", &consensus::MonetaryManifest::ParentHash), field("balanceHash", &consensus::MonetaryManifest::BalanceHash),
      field("collector", &consensus::MonetaryManifest::Collector),   field("policyId", &consensus::MonetaryManifest::PolicyID),
  };
};

template <>
struct Schema<consensus::Manifest> {
  static constexpr auto fields = std::tuple{
      field("version", &consensus::Manifest::Version),
      field("chainId", &consensus::Manifest::ChainID),
      field("genesisHash", &consensus::Manifest::GenesisHash),
      field("leaderPublicKey", &consensus::Manifest::LeaderPublicKey),
      field("coinbaseAddress", &consensus::Manifest::CoinbaseAddress),
      field("gasLimit", &consensus::Manifest::GasLimit),
      field("rendezvous", &consensus::Manifest::Rendezvous),
      field("protocolId", &consensus::Manifest::ProtocolID),
      field("bootstrapPeerId", &consensus::Manifest::BootstrapPeerID),
      field("relayUrl", &consensus::Manifest::RelayURL),
      field("telemetryUrl", &consensus::Manifest::TelemetryURL),
      field("controlUrl", &consensus::Manifest::ControlURL),
      field("probe", &consensus::Manifest::Probe, Omit::whenEmpty),
      field("replay", &consensus::Manifest::Replay, Omit::whenEmpty),
      field("monetaryFork", &consensus::Manifest::MonetaryFork, Omit::whenEmpty),
  };
};

}  // namespace korva::json
