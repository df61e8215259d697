#pragma once
// The pairing: the enrolment answer and the content of pairing.json.
#include <string>

#include "json/schema.hpp"
#include "pairing/manifest.hpp"

namespace korva {

inline constexpr std::string_view kPairingFileName = "pairing.json";

struct Pairing {
  std::string NodeID;
  std::string Token;
  korva::Manifest Manifest;
  std::string NodeLabel;

  friend bool operator==(const Pairing&, const Pairing&) = default;
};

template <>
struct json::Schema<Pairing> {
  static constexpr auto fields =
      std::tuple{field("nodeId", &Pairing::NodeID), field("token", &Pairing::Token),
                 field("manifest", &Pairing::Manifest), field("nodeLabel", &Pairing::NodeLabel, Omit::whenEmpty)};
};

// pairing.json's bytes: two-space indentation, members in field order, no final line break.
std::string encodePairingFile(const Pairing& pairing);

}  // namespace korva
