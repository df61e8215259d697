#pragma once
// The one-line status record that desktop mode writes and `status` prints.
#include <cstdint>
#include <optional>
#include <string>

#include "core/settings.hpp"
#include "json/schema.hpp"

namespace korva::desktop {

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

}  // namespace korva::desktop

namespace korva {

template <>
struct json::Schema<desktop::DesktopStatus> {
  static constexpr auto fields = std::tuple{
      field("type", &desktop::DesktopStatus::Type),
      field("paired", &desktop::DesktopStatus::Paired),
      field("nodeLabel", &desktop::DesktopStatus::NodeLabel),
      field("phase", &desktop::DesktopStatus::Phase),
      field("desiredState", &desktop::DesktopStatus::DesiredState),
      field("chainId", &desktop::DesktopStatus::ChainID),
      field("genesisHash", &desktop::DesktopStatus::GenesisHash),
      field("headNumber", &desktop::DesktopStatus::HeadNumber),
      field("headHash", &desktop::DesktopStatus::HeadHash),
      field("peerCount", &desktop::DesktopStatus::PeerCount),
      field("uptimeSeconds", &desktop::DesktopStatus::UptimeSeconds),
      field("processMemoryBytes", &desktop::DesktopStatus::ProcessMemoryBytes),
      field("errorCode", &desktop::DesktopStatus::ErrorCode, Omit::whenEmpty),
  };
};

}  // namespace korva

namespace korva::desktop {

// Nothing judged, nothing paired, no label yet: the callers fill in `Paired` and `NodeLabel`.
DesktopStatus initialStatus(const Settings& settings);

// Compact JSON followed by exactly one line feed.
std::string encodeStatusLine(const DesktopStatus& status);

}  // namespace korva::desktop
