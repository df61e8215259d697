/*
 * Builds the statement a node signs over its chain head and judges the signed answer sent back
 * with a heartbeat. rewardChallenge wraps the text from heartbeatStatement in JSON;
 * checkRewardProof later works from the stored message instead of rebuilding it, so that must
 * equal the served text byte for byte. Nothing is kept here between calls: the caller holds the
 * issued challenge.
 */
#include "wallet/reward.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>
#include <optional>
#include <vector>

#include "wallet/identifiers.hpp"
#include "wallet/peer_identity.hpp"

namespace korva::wallet {

namespace {

// Exactly `bytes` bytes or nothing: for 32 the text must have 66 characters, and upper-case digits
// are refused. The length check also keeps text[i + 1] in range. For one byte, "0x2f" gives 2 * 16
// + 15 = 47.
std::optional<std::vector<unsigned char>> fromHex(std::string_view text, std::size_t bytes) {
  if (!text.starts_with("0x") || text.size() != 2 + 2 * bytes) return std::nullopt;
  std::vector<unsigned char> out;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 2; i < text.size(); i += 2) {
    int high = digit(text[i]);
    int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return out;
}

// A missing member and one that is not a string both read as empty, so a malformed proof ends in a
// refusal rather than an exception.
std::string text(const boost::json::object& object, std::string_view key) {
  const boost::json::value* value = object.if_contains(key);
  return value != nullptr && value->is_string() ? std::string(value->as_string()) : std::string();
}

}  // namespace

// The signature covers these exact bytes. checkRewardProof also searches for the two head lines by
// label, adjacent and in this order, so a change here must be made there too.
std::string heartbeatStatement(const Statement& s) {
  return "Korva Vesk node heartbeat\n"
         "Origin: " + s.origin + "\n"
         "Chain ID: " + std::to_string(s.chainId) + "\n"
         "Genesis: " + s.genesisHash + "\n"
         "Account scope: " + s.accountScope + "\n"
         "Node ID: " + s.nodeId + "\n"
         "Head number: " + s.headNumber + "\n"
         "Head hash: " + s.headHash + "\n"
         "Nonce: " + s.nonce + "\n"
         "Issued at: " + std::to_string(s.issuedAt) + "\n"
         "Expires at: " + std::to_string(s.issuedAt + kChallengeLifetimeMs) + "\n"
         "Attest this node identity and locally verified Korva head. This does not prove useful work or authorize rewards.";
}

boost::json::object rewardChallenge(const Statement& statement) {
  return boost::json::object{{"challengeId", statement.nonce},
                             {"message", heartbeatStatement(statement)},
                             {"expiresAt", statement.issuedAt + kChallengeLifetimeMs},
                             {"signatureScheme", kSignatureScheme}};
}

bool rewardProofValid(std::string_view message, std::string_view publicKeyHex, std::string_view signatureHex) {
  auto key = fromHex(publicKeyHex, 32);
  auto signature = fromHex(signatureHex, 64);
  if (!key || !signature) return false;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!publicKey || !context) return false;
  // Ed25519 does its own hashing, so no digest type is given; the SHA-256 value above is itself
  // the signed message.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), signature->data(), signature->size(), digest, sizeof digest) == 1;
}

Statement freshStatement(std::string origin, std::string genesis, std::string nodeId, std::string headNumber,
                         std::string headHash, std::int64_t issuedAt) {
  return Statement{.origin = std::move(origin),
                   .chainId = 3133707,
                   .genesisHash = std::move(genesis),
                   .accountScope = randomHex(32),
                   .nodeId = std::move(nodeId),
                   .headNumber = std::move(headNumber),
                   .headHash = std::move(headHash),
                   .nonce = randomHex(32),
                   .issuedAt = issuedAt};
}

ProofOutcome checkRewardProof(const IssuedChallenge* issued, const boost::json::object& proof,
                              const boost::json::object& report, std::int64_t receivedAt) {
  ProofOutcome outcome;
  const std::string publicKey = text(proof, "publicKey");
  // Derived ahead of the checks, so that a refused proof still shows which key it named.
  outcome.peerId = peerIdOfPublicKey(publicKey);
  // The first failed check gives the error; the null test leads because the later ones read
  // `issued`.
  if (issued == nullptr) {
    outcome.error = kProofUnknownChallenge;
  } else if (receivedAt > issued->expiresAt + kProofGraceMs) {
    // With expiresAt at 30000, a proof received at 35000 still passes and one at 35001 does not.
    outcome.error = kProofExpired;
  } else if (issued->message.find("\nHead number: " + text(report, "headNumber") + "\nHead hash: " +
                                  text(report, "headHash") + "\n") == std::string::npos) {
    // The line feeds around both values force whole-line matches: a reported head number 12 is not
    // found in a statement for 123.
    outcome.error = kProofOtherHead;
  } else if (!rewardProofValid(issued->message, publicKey, text(proof, "signature"))) {
    outcome.error = kProofBadSignature;
  } else {
    outcome.valid = true;
  }
  return outcome;
}

}  // namespace korva::wallet
