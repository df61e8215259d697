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

namespace korva {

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
  std::optional<korva::Probe> Probe;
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

}  // namespace korva

namespace korva::json {

template <>
struct Schema<Probe> {
  static constexpr auto fields = std::tuple{
      field("address", &Probe::Address),
      field("codeHash", &Probe::CodeHash),
      field("storageSlot", &Probe::StorageSlot),
      field("storageValue", &Probe::StorageValue),
  };
};

template <>
struct Schema<ReplayManifest> {
  static constexpr auto fields = std::tuple{
      field("version", &ReplayManifest::Version),
      field("pagedSync", &ReplayManifest::PagedSync),
      field("maxReplayPins", &ReplayManifest::MaxReplayPins),
      field("maxReplayBytes", &ReplayManifest::MaxReplayBytes),
  };
};

template <>
struct Schema<MonetaryManifest> {
  static constexpr auto fields = std::tuple{
      field("enabled", &MonetaryManifest::Enabled),       field("activationPin", &MonetaryManifest::ActivationPin),
      field("parentHash", &MonetaryManifest::ParentHash), field("balanceHash", &MonetaryManifest::BalanceHash),
      field("collector", &MonetaryManifest::Collector),   field("policyId", &MonetaryManifest::PolicyID),
  };
};

template <>
struct Schema<Manifest> {
  static constexpr auto fields = std::tuple{
      field("version", &Manifest::Version),
      field("chainId", &Manifest::ChainID),
      field("genesisHash", &Manifest::GenesisHash),
      field("leaderPublicKey", &Manifest::LeaderPublicKey),
      field("coinbaseAddress", &Manifest::CoinbaseAddress),
      field("gasLimit", &Manifest::GasLimit),
      field("rendezvous", &Manifest::Rendezvous),
      field("protocolId", &Manifest::ProtocolID),
      field("bootstrapPeerId", &Manifest::BootstrapPeerID),
      field("relayUrl", &Manifest::RelayURL),
      field("telemetryUrl", &Manifest::TelemetryURL),
      field("controlUrl", &Manifest::ControlURL),
      field("probe", &Manifest::Probe, Omit::whenEmpty),
      field("replay", &Manifest::Replay, Omit::whenEmpty),
      field("monetaryFork", &Manifest::MonetaryFork, Omit::whenEmpty),
  };
};

}  // namespace korva::json
