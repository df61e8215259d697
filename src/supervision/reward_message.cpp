/*
 * Writes the heartbeat statement and decides whether a wallet's challenge may be signed. The check
 * first compares the manifest, challenge, pairing and node status, then takes the scope and the
 * two times out of the message and tests them. Last, it puts these three into a statement of its
 * own and compares the whole text, so the parsing before it can be lenient. Nothing is kept
 * between calls.
 */
#include "supervision/reward_message.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/patterns.hpp"

namespace korva::supervision {
namespace {

// Must equal the number of lines heartbeatStatement writes, or no challenge passes.
constexpr std::size_t kStatementLines = 12;
constexpr std::string_view kTitle = "Korva Vesk node heartbeat";
constexpr std::string_view kDisclaimer =
    "Attest this node identity and locally verified Korva head. This does not prove useful work or authorize "
    "rewards.";
constexpr std::string_view kScopePrefix = "Account scope: ";
constexpr std::string_view kIssuedPrefix = "Issued at: ";
constexpr std::string_view kExpiresPrefix = "Expires at: ";

bool nodeIdShaped(std::string_view text) {
  return text.size() == 24 && std::ranges::all_of(text, patterns::lowerHexDigit);
}

// 0, or 1 to 16 digits without a leading zero.
bool headNumberShaped(std::string_view text) {
  if (text == "0") return true;
  // "1000" passes, "007" and an empty text do not.
  return !text.empty() && text.size() <= 16 && text.front() != '0' &&
         std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Gives at least one piece, and a line feed at the end adds an empty one: "a\n" becomes "a" and
// "". A statement with a trailing line feed thus has 13 pieces and is refused.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    std::size_t end = text.find('\n');
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

// A piece without the prefix comes back unchanged; the final comparison refuses a message whose
// label is missing.
std::string_view withoutPrefix(std::string_view piece, std::string_view prefix) {
  return piece.starts_with(prefix) ? piece.substr(prefix.size()) : piece;
}

// A signed decimal number in any spelling from_chars takes; the statement check afterwards only
// accepts the plain one, since the lines are written back in plain decimal.
std::optional<std::int64_t> readNumber(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text left over after the digits, as in "12x", and a value beyond 64 bits both give nothing.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string heartbeatStatement(const HeartbeatStatement& s) {
  std::string out;
  out.reserve(512);
  auto line = [&out](std::string_view label, std::string_view value) {
    out.append(label).append(value).push_back('\n');
  };
  line(kTitle, "");
  line("Origin: ", s.origin);
  line("Chain ID: ", std::to_string(s.chainId));
  line("Genesis: ", s.genesisHash);
  line(kScopePrefix, s.accountScope);
  line("Node ID: ", s.nodeId);
  line("Head number: ", s.headNumber);
  line("Head hash: ", s.headHash);
  line("Nonce: ", s.nonce);
  line(kIssuedPrefix, std::to_string(s.issuedAt));
  line(kExpiresPrefix, std::to_string(s.expiresAt));
  // No line feed follows, which keeps the count at 12 pieces.
  out.append(kDisclaimer);
  return out;
}

bool rewardMessageValid(const std::optional<RewardChallenge>& challenge, std::chrono::system_clock::time_point now,
                        const pairing::Pairing& pairing, const participant::NodeStatus& status,
                        const Settings& settings) {
  const consensus::Manifest& manifest = pairing.Manifest;
  if (manifest.ChainID != kChainId || manifest.GenesisHash != settings.genesisHash) return false;
  // The empty challenge is ruled out here, before the lines below dereference it.
  if (!challenge || challenge->SignatureScheme != kSignatureScheme) return false;
  if (!patterns::key(challenge->ChallengeID)) return false;
  if (challenge->Message.size() > kLargestStatement) return false;
  if (!nodeIdShaped(pairing.NodeID)) return false;
  if (status.ChainID != manifest.ChainID || status.GenesisHash != manifest.GenesisHash ||
      !patterns::hash(status.HeadHash)) {
    return false;
  }
  if (!headNumberShaped(status.HeadNumber)) return false;

  std::vector<std::string_view> pieces = splitLines(challenge->Message);
  // Must precede the fixed indexes below, which follow the order of lines in heartbeatStatement:
  // scope 4, issue time 9, expiry 10.
  if (pieces.size() != kStatementLines) return false;
  std::string_view scope = withoutPrefix(pieces[4], kScopePrefix);
  auto issuedAt = readNumber(withoutPrefix(pieces[9], kIssuedPrefix));
  auto expiresAt = readNumber(withoutPrefix(pieces[10], kExpiresPrefix));
  if (!issuedAt || !expiresAt || !patterns::key(scope)) return false;

  // The issue time is at most 5 s ahead and, through the expiry, less than 30 s behind this clock.
  const std::int64_t nowMs =
      std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Bounding the issue time first keeps the addition on the next line from overflowing.
  if (*issuedAt < 0 || *issuedAt > nowMs + kClockLeadMs) return false;
  if (*expiresAt != *issuedAt + kChallengeLifetimeMs || *expiresAt != challenge->ExpiresAt) return false;
  // With the clock at 1,000,000, an issue time of 970,001 expires at 1,000,001 and passes; 970,000
  // expires exactly now and is refused.
  if (*expiresAt <= nowMs || *expiresAt > nowMs + kChallengeLifetimeMs + kClockLeadMs) return false;

  HeartbeatStatement own{.origin = settings.walletOrigin,
                         .chainId = manifest.ChainID,
                         .genesisHash = manifest.GenesisHash,
                         .accountScope = std::string(scope),
                         .nodeId = pairing.NodeID,
                         .headNumber = status.HeadNumber,
                         .headHash = status.HeadHash,
                         .nonce = challenge->ChallengeID,
                         .issuedAt = *issuedAt,
                         .expiresAt = *expiresAt};
  // Byte for byte, so a changed title, label or disclaimer, or a time spelt "007", fails here.
  return heartbeatStatement(own) == challenge->Message;
}

}  // namespace korva::supervision
