// identity.json: read back and written, in the file's own form too (once its texts are valid UTF-8).
#include <cstddef>
#include <cstdint>

#include "json_round_trip.hpp"
#include "participant/identity.hpp"

using namespace korva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto identity = fuzz::decodeAndRoundTrip<participant::Identity>(fuzz::textOf(data, size));
  if (!identity) return 0;
  auto clean = json::decode<participant::Identity>(json::encode(*identity));
  auto back = json::decode<participant::Identity>(participant::encodeIdentity(*clean));
  fuzz::require(back.has_value() && *back == *clean, "identity.json reads back the same record");
  return 0;
}
