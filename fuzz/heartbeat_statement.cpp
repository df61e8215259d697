// The heartbeat statement check on any text. The challenge's expiry field follows the text's own
// "Expires at: " line when it has one, so that the checks behind the freshness rules are reached. A
// statement that passes is the one this companion writes itself for its pairing and verified head.
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "fixture.hpp"
#include "json_round_trip.hpp"
#include "pairing/pairing_record.hpp"
#include "supervision/reward_message.hpp"

using namespace korva;

namespace {

constexpr std::int64_t kNowMs = 1'767'225'600'000;
const std::string kNonce = std::string(63, 'e') + "1";

pairing::Pairing fuzzPairing() {
  pairing::Pairing pairing;
  pairing.NodeID = "0123456789abcdef01234567";
  pairing.Token = std::string(32, 't');
  pairing.Manifest = fuzz::plainManifest();
  return pairing;
}

std::int64_t statedExpiry(std::string_view text) {
  constexpr std::string_view kLabel = "\nExpires at: ";
  std::size_t at = text.find(kLabel);
  if (at == std::string_view::npos) return kNowMs + 29'000;
  text.remove_prefix(at + kLabel.size());
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const pairing::Pairing pairing = fuzzPairing();
  const std::string_view text = fuzz::textOf(data, size);
  const supervision::RewardChallenge challenge{.ChallengeID = kNonce,
                                               .Message = std::string(text),
                                               .ExpiresAt = statedExpiry(text),
                                               .SignatureScheme = std::string(supervision::kSignatureScheme)};
  const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(kNowMs));
  if (!supervision::rewardMessageValid(challenge, now, pairing, fuzz::readyStatus(), fuzz::fuzzSettings())) return 0;

  const std::string origin = "\nOrigin: " + fuzz::fuzzSettings().walletOrigin + "\n";
  fuzz::require(text.size() <= supervision::kLargestStatement, "a signed statement is short");
  fuzz::require(text.starts_with("Korva Vesk node heartbeat" + origin), "it opens with the title and origin");
  fuzz::require(text.find("\nNode ID: " + pairing.NodeID + "\n") != std::string_view::npos, "it names this node");
  fuzz::require(text.find("\nNonce: " + kNonce + "\n") != std::string_view::npos, "it carries the challenge id");
  fuzz::require(challenge.ExpiresAt > kNowMs && challenge.ExpiresAt <= kNowMs + 35'000, "it is fresh");
  return 0;
}
