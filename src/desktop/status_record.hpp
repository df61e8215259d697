#pragma once
// The one-line status record that desktop mode writes and `status` prints.
#include <cstdint>
#include <optional>
#include <string>

#include "core/settings.hpp"
#include "json/schema.hpp"

namespace korva {

struct DesktopStatus {
  std::string Type = "status";
  bool Paired = false;
  std::string NodeLabel;
  std::string Phase = "stopped";
  std::string DesiredState = "stopped";
  std::uint64_t ChainID = kChainId;
  std::string GenesisHash;
  std::optional<std::string> HeadNumber;
  std::optional<std::string> HeadHash;
  std::int64_t PeerCount = 0;
  std::int64_t UptimeSeconds = 0;
  std::optional<std::uint64_t> ProcessMemoryBytes;
  std::string ErrorCode;

  friend bool operator==(const DesktopStatus&, const DesktopStatus&) = default;
};

template <>
struct json::Schema<DesktopStatus> {
  static constexpr auto fields = std::tuple{
      field("type", &DesktopStatus::Type),
      field("paired", &DesktopStatus::Paired),
      field("nodeLabel", &DesktopStatus::NodeLabel),
      field("phase", &DesktopStatus::Phase),
      field("desiredState", &DesktopStatus::DesiredState),
      field("chainId", &DesktopStatus::ChainID),
      field("genesisHash", &DesktopStatus::GenesisHash),
      field("headNumber", &DesktopStatus::HeadNumber),
      field("headHash", &DesktopStatus::HeadHash),
      field("peerCount", &DesktopStatus::PeerCount),
      field("uptimeSeconds", &DesktopStatus::UptimeSeconds),
      field("processMemoryBytes", &DesktopStatus::ProcessMemoryBytes),
      field("errorCode", &DesktopStatus::ErrorCode, Omit::whenEmpty),
  };
};

// Nothing judged, nothing paired, no label yet: the callers fill in `Paired` and `NodeLabel`.
DesktopStatus initialStatus(const Settings& settings);

// Compact JSON followed by exactly one line feed.
std::string encodeStatusLine(const DesktopStatus& status);

}  // namespace korva
