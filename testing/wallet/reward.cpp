#include "wallet/reward.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>
#include <optional>
#include <vector>

namespace korva::wallet {

namespace {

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

}  // namespace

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
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), signature->data(), signature->size(), digest, sizeof digest) == 1;
}

}  // namespace korva::wallet
