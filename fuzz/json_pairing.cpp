// The enrolment answer and pairing.json (one record): read back and written in both of its forms,
// then the checks pair and loadPairing apply.
#include <cstddef>
#include <cstdint>

#include "fixture.hpp"
#include "json/utf8.hpp"
#include "json_round_trip.hpp"
#include "pairing/node_label.hpp"
#include "pairing/pairing_record.hpp"

using namespace korva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto pairing = fuzz::decodeAndRoundTrip<pairing::Pairing>(fuzz::textOf(data, size));
  if (!pairing) return 0;
  // The file form, indented, holds the same record as the compact one (once its texts are valid UTF-8).
  auto clean = json::decode<pairing::Pairing>(json::encode(*pairing));
  auto fromFile = json::decode<pairing::Pairing>(pairing::encodePairingFile(*clean));
  fuzz::require(fromFile.has_value() && *fromFile == *clean, "pairing.json reads back the same record");
  (void)consensus::validate(pairing->Manifest, fuzz::fuzzSettings());
  const std::string label = pairing::cleanNodeLabel(pairing->NodeLabel);
  fuzz::require(utf8::valid(label) == label && !label.empty(), "the cleaned label is valid and not empty");
  return 0;
}
