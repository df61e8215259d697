#include "supervision/reward_signing.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "core/wipe.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/sha256.hpp"
#include "encoding/base58.hpp"
#include "encoding/hex.hpp"
#include "encoding/multihash.hpp"
#include "encoding/serialised_key.hpp"
#include "json/decode.hpp"
#include "platform/platform.hpp"
#include "storage/private_files.hpp"
#include "supervision/reward_message.hpp"

namespace korva::supervision {
namespace {

constexpr std::size_t kSeedBytes = 32;
constexpr std::size_t kPublicKeyBytes = 32;
// A serialised key up to this size is its own identity; a longer one is named by its SHA-256.
constexpr std::size_t kLongestInlineKey = 42;

void wipeTexts(json::Node& node) {
  wipe(node.text);
  for (auto& item : node.items) wipeTexts(item);
  for (auto& [name, member] : node.members) wipeTexts(member);
}

// The peer's private key as the participant stored it: the 32-byte seed and its public key, which
// may be repeated once more at the end. The stored public half must be the seed's own, since a
// signature is checked against the public key that names the peer.
Result<crypto::Ed25519PublicKey> ed25519Key(const encoding::SerialisedKey& key, crypto::Ed25519Seed& seed) {
  if (key.type != encoding::KeyType::ed25519) return fail(kIdentityUnavailable);
  const Bytes& data = key.data;
  if (data.size() != kSeedBytes + kPublicKeyBytes && data.size() != kSeedBytes + 2 * kPublicKeyBytes) {
    return fail(kIdentityUnavailable);
  }
  ByteView stored = ByteView(data).subspan(kSeedBytes, kPublicKeyBytes);
  if (data.size() > kSeedBytes + kPublicKeyBytes &&
      !std::ranges::equal(stored, ByteView(data).subspan(kSeedBytes + kPublicKeyBytes))) {
    return fail(kIdentityUnavailable);
  }
  std::copy_n(data.begin(), kSeedBytes, seed.begin());
  auto derived = crypto::ed25519PublicKey(seed);
  if (!derived || !std::ranges::equal(*derived, stored)) return fail(kIdentityUnavailable);
  return *derived;
}

// The base58 peer identifier of an Ed25519 public key.
Result<std::string> peerId(const crypto::Ed25519PublicKey& publicKey) {
  Bytes serialised = encoding::encodeSerialisedKey(
      encoding::SerialisedKey{encoding::KeyType::ed25519, Bytes(publicKey.begin(), publicKey.end())});
  if (serialised.size() > kLongestInlineKey) return fail(kIdentityDiffers);  // an Ed25519 key never is
  return encoding::base58Encode(encoding::encodeMultihash({encoding::kIdentityHash, serialised}));
}

}  // namespace

KeyFileSecrets::~KeyFileSecrets() {
  wipe(fileText);
  for (auto& [name, value] : members) wipe(value);
  wipe(decoded);
  wipe(key.data);
  wipe(seed);
}

Result<crypto::Ed25519PublicKey> readKeyFile(KeyFileSecrets& secrets) {
  {
    auto document = json::parse(secrets.fileText);
    if (!document) return fail(kIdentityUnavailable);
    auto decoded = json::decodeInto(*document, secrets.members);
    bool object = document->kind == json::Node::Kind::object;
    wipeTexts(*document);
    if (!object || !decoded || secrets.members.size() > kMostKeyFileMembers) return fail(kIdentityUnavailable);
  }
  auto member = secrets.members.find(std::string(kKeyMemberName));
  auto bytes = encoding::base58Decode(member == secrets.members.end() ? std::string_view() : member->second);
  if (!bytes) return fail(kIdentityUnavailable);
  secrets.decoded = std::move(*bytes);
  auto key = encoding::decodeSerialisedKey(secrets.decoded);
  if (!key) return fail(kIdentityUnavailable);
  secrets.key = std::move(*key);
  return ed25519Key(secrets.key, secrets.seed);
}

Result<RewardHeartbeatProof> signRewardHeartbeat(const std::filesystem::path& companionDirectory,
                                                 const std::optional<RewardChallenge>& challenge,
                                                 std::chrono::system_clock::time_point now,
                                                 const pairing::Pairing& pairing,
                                                 const participant::NodeStatus& status, const Settings& settings) {
  if (!rewardMessageValid(challenge, now, pairing, status, settings)) return fail(kHeartbeatMismatch);

  // The participant owns this folder and may rebuild it at any time: the key is read through the
  // folder held open, so a link put in its place between the look and the read leads nowhere else.
  auto keyDirectory = platform::pinDirectory(companionDirectory / kKeyDirectoryName);
  if (!keyDirectory) return fail(kIdentityUnavailable);

  KeyFileSecrets secrets;
  auto content = storage::readPrivate(keyDirectory->path() / kKeyFileName);
  if (!content) return fail(kIdentityUnavailable);
  secrets.fileText = std::move(*content);
  auto publicKey = readKeyFile(secrets);
  if (!publicKey) return fail(publicKey.error());

  auto id = peerId(*publicKey);
  if (!id || *id != status.PeerID) return fail(kIdentityDiffers);

  auto digest = crypto::sha256(bytesOf(challenge->Message));
  if (!digest) return fail(kSigningFailed);
  auto signature = crypto::ed25519Sign(secrets.seed, *digest);
  if (!signature) return fail(kSigningFailed);
  return RewardHeartbeatProof{.ChallengeID = challenge->ChallengeID,
                              .PublicKey = "0x" + encoding::hexEncode(*publicKey),
                              .Signature = "0x" + encoding::hexEncode(*signature)};
}

}  // namespace korva::supervision
