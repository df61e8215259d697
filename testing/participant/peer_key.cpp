/*
 * Gives a named participant a lasting Ed25519 identity, kept in one JSON file that maps names to
 * serialised private keys. loadOrCreatePeerKey returns the stored key if the name is there;
 * otherwise it generates one, adds it to the members already read and writes them all back. Either
 * way the peer id is computed from the public key by peerIdOf and is not stored.
 */
#include "participant/peer_key.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <algorithm>

#include "crypto/random.hpp"
#include "encoding/base58.hpp"
#include "encoding/multihash.hpp"
#include "encoding/serialised_key.hpp"
#include "platform/platform.hpp"
#include "storage/private_files.hpp"

namespace korva::peer {
namespace {

constexpr std::string_view kBadKeyFile = "the peer key file is not a JSON object of texts";
constexpr std::string_view kBadKey = "the stored peer key is not an Ed25519 key";
constexpr std::string_view kNoRandomness = "secure randomness unavailable";

// The payload is the 32-byte seed followed by the 32-byte public key, which is the 64 bytes
// readKey asks for.
std::string serialisedPrivateKey(const crypto::Ed25519KeyPair& pair) {
  Bytes data(pair.seed.begin(), pair.seed.end());
  data.insert(data.end(), pair.publicKey.begin(), pair.publicKey.end());
  return encoding::base58Encode(encoding::encodeSerialisedKey({encoding::KeyType::ed25519, std::move(data)}));
}

Result<crypto::Ed25519KeyPair> readKey(std::string_view member) {
  auto bytes = encoding::base58Decode(member);
  if (!bytes) return fail(kBadKey);
  auto key = encoding::decodeSerialisedKey(*bytes);
  if (!key || key->type != encoding::KeyType::ed25519 || key->data.size() != 64) return fail(kBadKey);
  crypto::Ed25519Seed seed{};
  // Only the seed half is taken; the public key is derived from it again.
  std::copy_n(key->data.begin(), seed.size(), seed.begin());
  auto pair = crypto::ed25519KeyPair(seed);
  if (!pair) return fail(kBadKey);
  return *pair;
}

}  // namespace

std::string peerIdOf(const crypto::Ed25519PublicKey& publicKey) {
  // The multihash is of the identity kind and holds the serialised public key itself, so no digest
  // is computed and the key can be read back from the id.
  Bytes serialised = encoding::encodeSerialisedKey({encoding::KeyType::ed25519, Bytes(publicKey.begin(), publicKey.end())});
  return encoding::base58Encode(encoding::encodeMultihash({encoding::kIdentityHash, serialised}));
}

Result<PeerKey> loadOrCreatePeerKey(const std::filesystem::path& home, const std::string& name) {
  const std::filesystem::path directory = home / kKeyDirectoryName;
  const std::filesystem::path file = directory / kKeyFileName;
  if (auto created = platform::createDirectory(directory); !created) return fail(created.error());

  boost::json::object members;
  auto content = storage::readPrivate(file);
  // Only a file that does not exist leads to a new one. Any other read error stops here, since
  // going on would treat existing keys as absent.
  if (!content && !content.error().notFound()) return fail(content.error());
  if (content) {
    boost::system::error_code ec;
    boost::json::value document = boost::json::parse(*content, ec);
    // A damaged file is reported and left as it is; starting afresh would lose the keys of the
    // other names in it.
    if (ec || !document.is_object()) return fail(kBadKeyFile);
    // Keeps the other names' members, so that the write below puts them back along with the new
    // one.
    members = std::move(document.as_object());
    if (const boost::json::value* member = members.if_contains(name)) {
      if (!member->is_string()) return fail(kBadKeyFile);
      auto pair = readKey(member->as_string());
      if (!pair) return fail(pair.error());
      return PeerKey{*pair, peerIdOf(pair->publicKey)};
    }
  }

  crypto::Ed25519Seed seed{};
  if (!crypto::randomBytes(std::as_writable_bytes(std::span(seed)))) return fail(kNoRandomness);
  auto pair = crypto::ed25519KeyPair(seed);
  if (!pair) return fail(pair.error());
  members[name] = serialisedPrivateKey(*pair);
  const std::string text = boost::json::serialize(members);
  // content is set only if the file was read, so this replaces an existing file and otherwise
  // creates it.
  Status stored = content ? storage::replacePrivateFile(file, text) : storage::privateFile(file, text);
  // A key that could not be stored is not returned, because the next start would generate another
  // and the peer id would change.
  if (!stored) return fail(stored.error());
  return PeerKey{*pair, peerIdOf(pair->publicKey)};
}

}  // namespace korva::peer
