/*
 * Loads the participant's stored identity, or makes one when none is stored. ownIdentity reads the
 * file and checks it against the manifest's chain; only a not-found error leads to newIdentity,
 * which creates a wallet, encodes the identity and stores it before handing it back, so a caller
 * never gets a new identity that failed to reach the disk.
 */
#include "participant/identity.hpp"

#include "core/wipe.hpp"
#include "crypto/wallet.hpp"
#include "json/decode.hpp"
#include "json/encode.hpp"
#include "pairing/token_shape.hpp"
#include "storage/private_files.hpp"
#include "storage/random_hex.hpp"

namespace korva::participant {
namespace {

constexpr std::size_t kPasswordBytes = 32;

Result<Identity> newIdentity(const platform::Path& path, const consensus::Manifest& manifest) {
  auto wallet = crypto::NewWallet();
  if (!wallet) return fail(wallet.error());
  Identity identity{.Genesis = manifest.GenesisHash,
                    .Wallet = wallet->WalletAddress(),
                    .Public = wallet->PublicKeyStr(),
                    .Private = wallet->PrivateKeyStr(),
                    .APIPassword = storage::randomHex(kPasswordBytes)};
  std::string text = encodeIdentity(identity);
  auto stored = storage::privateFile(path, text);
  // The encoded text holds the private key and the password, so it is wiped before the store's
  // outcome is looked at, on failure as well as on success.
  wipe(text);
  if (!stored) return fail(stored.error());
  return identity;
}

}  // namespace

std::string encodeIdentity(const Identity& identity) { return json::encode(identity); }

Result<Identity> ownIdentity(const platform::Path& companionDirectory, const consensus::Manifest& manifest) {
  const platform::Path path = companionDirectory / kIdentityFileName;
  auto text = storage::readPrivate(path);
  // Other read errors are passed on: making a new identity after one could put a different key
  // pair in the place of one that still exists.
  if (!text && text.error().notFound()) return newIdentity(path, manifest);
  if (!text) return fail(text.error());
  Identity identity;
  // The key fields are not examined: a stored identity answers only for its chain and its password.
  if (!json::decode(*text, identity) || identity.Genesis != manifest.GenesisHash ||
      !pairing::tokenShaped(identity.APIPassword)) {
    return fail(kIdentityMismatch);
  }
  return identity;
}

}  // namespace korva::participant
