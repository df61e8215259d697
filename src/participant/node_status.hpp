/*
 * Holds one status report together with the mapping from its JSON names. Readiness reads it first,
 * passes it to the later checks, and reads it again after a contract probe to compare the head
 * hashes.
 */
#pragma once
// The participant's state as its local API reports it at GET /node-status.
#include <cstdint>
#include <string>

#include "json/schema.hpp"

namespace korva::participant {

struct NodeStatus {
  std::uint64_t ChainID = 0;
  std::string GenesisHash;
  // checkHeight parses this text, and the monetary check compares it with a printed number.
  std::string HeadNumber;  // decimal digits, as text
  std::string HeadHash;
  // Readiness needs at least 1.
  std::int64_t PeerCount = 0;
  std::string PeerID;  // base58
  std::uint64_t ProcessMemoryBytes = 0;
  std::string VersionString;

  // Compares memory use and peer count too, so two reports of the same head can be unequal.
  friend bool operator==(const NodeStatus&, const NodeStatus&) = default;
};

}  // namespace korva::participant

namespace korva {

template <>
struct json::Schema<participant::NodeStatus> {
  static constexpr auto fields = std::tuple{
      field("chainId", &participant::NodeStatus::ChainID),
      field("genesisHash", &participant::NodeStatus::GenesisHash),
      field("headNumber", &participant::NodeStatus::HeadNumber),
      field("headHash", &participant::NodeStatus::HeadHash),
      field("peerCount", &participant::NodeStatus::PeerCount),
      field("peerId", &participant::NodeStatus::PeerID),
      field("processMemoryBytes", &participant::NodeStatus::ProcessMemoryBytes),
      field("versionString", &participant::NodeStatus::VersionString),
  };
};

}  // namespace korva
