#pragma once
// The report posted to the wallet's heartbeat endpoint after every poll, and once more on the way out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.hpp"
#include "json/schema.hpp"
#include "supervision/reward_records.hpp"

namespace korva::supervision {

inline constexpr std::int64_t kReportVersion = 1;

// What a poll found wrong with the participant; both loops report these, the desktop loop also on
// its status lines.
inline constexpr std::string_view kNodeStartFailed = "NODE_START_FAILED";
inline constexpr std::string_view kNodeExited = "NODE_EXITED";
inline constexpr std::string_view kHistoryLimit = "PARTICIPANT_HISTORY_LIMIT";

// Members are declared in byte-wise ascending order of their keys, the order the wallet expects.
struct Report {
  std::uint64_t ChainID = kChainId;
  std::string ErrorCode;
  std::optional<std::string> GenesisHash;
  std::optional<std::string> HeadHash;
  std::optional<std::string> HeadNumber;
  std::int64_t PeerCount = 0;
  std::string Phase = "stopped";
  std::optional<std::uint64_t> ProcessMemoryBytes;
  std::optional<RewardHeartbeatProof> RewardProof;
  std::int64_t UptimeSeconds = 0;
  std::int64_t Version = kReportVersion;
  std::string VersionString{kVersionLabel};

  friend bool operator==(const Report&, const Report&) = default;
};

// The last report of a run: stopped, nothing running, the adopted manifest's genesis hash.
Report finalReport(const std::string& genesisHash);

}  // namespace korva::supervision

namespace korva {

template <>
struct json::Schema<supervision::Report> {
  static constexpr auto fields = std::tuple{
      field("chainId", &supervision::Report::ChainID),
      field("errorCode", &supervision::Report::ErrorCode, Omit::whenEmpty),
      field("genesisHash", &supervision::Report::GenesisHash),
      field("headHash", &supervision::Report::HeadHash),
      field("headNumber", &supervision::Report::HeadNumber),
      field("peerCount", &supervision::Report::PeerCount),
      field("phase", &supervision::Report::Phase),
      field("processMemoryBytes", &supervision::Report::ProcessMemoryBytes),
      field("rewardProof", &supervision::Report::RewardProof, Omit::whenEmpty),
      field("uptimeSeconds", &supervision::Report::UptimeSeconds),
      field("version", &supervision::Report::Version),
      field("versionString", &supervision::Report::VersionString),
  };
};

}  // namespace korva
