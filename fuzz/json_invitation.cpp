// The invitation file: its record read back and written, then the acceptance rules (version, origin,
// token shape, expiry), which must never accept an instant outside the next five minutes.
#include <cstddef>
#include <cstdint>

#include "fixture.hpp"
#include "json_round_trip.hpp"
#include "pairing/invitation.hpp"
#include "pairing/token_shape.hpp"

using namespace korva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::textOf(data, size);
  (void)fuzz::decodeAndRoundTrip<pairing::Invitation>(text);
  const pairing::Instant now = pairing::Instant::fromMillis(1'800'000'000'000);
  auto accepted = pairing::parseInvitation(text, fuzz::fuzzSettings(), now);
  if (!accepted) return 0;
  fuzz::require(accepted->WalletOrigin == fuzz::fuzzSettings().walletOrigin, "accepted for this origin only");
  fuzz::require(pairing::tokenShaped(accepted->PairingToken), "accepted with a token-shaped pairing token");
  auto expires = pairing::expiry(accepted->ExpiresAt);
  fuzz::require(expires && *expires > now && *expires <= now.plusSeconds(300), "accepted within its lifetime");
  return 0;
}
