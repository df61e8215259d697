#pragma once
// The pairing: the enrolment answer and the content of pairing.json.
#include <string>

#include "consensus/manifest.hpp"
#include "json/schema.hpp"

namespace korva::pairing {

inline constexpr std::string_view kPairingFileName = "pairing.json";

struct Pairing {
  std::string NodeID;
  std::string Token;
  consensus::Manifest Manifest;
  std::string NodeLabel;

  friend bool operator==(const Pairing&, const Pairing&) = default;
};

}  // namespace korva::pairing

namespace korva {

template <>
struct json::Schema<pairing::Pairing> {
  static constexpr auto fields =
      std::tuple{field("nodeId", &pairing::Pairing::NodeID), field("token", &pairing::Pairing::Token),
                 field("manifest", &pairing::Pairing::Manifest), field("nodeLabel", &pairing::Pairing::NodeLabel, Omit::whenEmpty)};
};

}  // namespace korva

namespace korva::pairing {

// pairing.json's bytes: two-space indentation, members in field order, no final line break.
std::string encodePairingFile(const Pairing& pairing);

}  // namespace korva::pairing
