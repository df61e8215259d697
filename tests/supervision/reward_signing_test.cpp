/*
 * Tests signRewardHeartbeat against real key files in a temporary companion directory. Small
 * helpers build Ed25519 keys, the stored key member and the peer ID from their bytes, and
 * Companion puts them together with a valid Heartbeat. The tests verify a proof with OpenSSL
 * directly, check that the statement is judged before the key is read, and go through key files
 * and folders that must be refused. The last one signs while another thread keeps exchanging the
 * key folder.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "encoding/base58.hpp"
#include "platform/planted.hpp"
#include "platform/scratch.hpp"
#include "json/encode.hpp"
#include "reward_fixture.hpp"
#include "storage/private_files.hpp"
#include "supervision/reward_signing.hpp"
#include "support/temporary_directory.hpp"

namespace korva::supervisiontest {
namespace {

namespace fs = std::filesystem;
using supervision::signRewardHeartbeat;

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

struct PeerKey {
  std::array<std::uint8_t, 32> seed{};
  std::array<std::uint8_t, 32> publicKey{};
};

// The seed is a run of consecutive bytes, so a key is the same at every run: peerKey(1) has the
// seed 1 to 32, peerKey(60) has 60 to 91. OpenSSL derives the public half from it.
PeerKey peerKey(std::uint8_t first) {
  PeerKey key;
  for (std::size_t i = 0; i < key.seed.size(); ++i) key.seed[i] = static_cast<std::uint8_t>(first + i);
  Key pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.seed.data(), key.seed.size()), EVP_PKEY_free);
  // Goes in as the room available and comes back as the length written.
  std::size_t size = key.publicKey.size();
  EVP_PKEY_get_raw_public_key(pkey.get(), key.publicKey.data(), &size);
  return key;
}

// The views need to live only for the call, since the bytes are copied out, which is why
// temporaries may be passed.
Bytes concat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (ByteView part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The key file member: base58 of {1: key type, 2: key data} in protobuf's wire form.
std::string keyMember(std::uint8_t type, const Bytes& data) {
  // 0x08 opens field 1 as a varint and 0x12 opens field 2 with a length. The length takes a single
  // byte, which holds only up to 127; the longest data used here is 96 bytes, a seed and two
  // public keys.
  Bytes message = concat({Bytes{0x08, type, 0x12, static_cast<std::uint8_t>(data.size())}, data});
  return encoding::base58Encode(message);
}
std::string ed25519Member(const PeerKey& key) { return keyMember(1, concat({key.seed, key.publicKey})); }

// The identity multihash of the serialised public key, in base58: what a running peer reports.
std::string peerIdOf(const PeerKey& key) {
  // 0x00 marks the identity hash and 0x24 its length, 36: four bytes of key header and the 32
  // bytes of the public key.
  return encoding::base58Encode(concat({Bytes{0x00, 0x24, 0x08, 0x01, 0x12, 0x20}, key.publicKey}));
}

std::string hex(ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "0x";
  for (std::uint8_t b : bytes) {
    // High half first: the byte 0xd9 becomes "d9".
    out += digits[b >> 4];
    out += digits[b & 0xf];
  }
  return out;
}

Bytes fromHex(std::string_view text) {
  Bytes out;
  // Starts behind the "0x" without checking for it, and ignores an odd digit at the end.
  for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// A companion directory whose participant has stored its key, and a challenge for its running peer.
class Companion {
 public:
  Companion() {
    // Replaced outright, so the mode is owner-only whatever the umask left.
    fs::permissions(home(), fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory(keyDirectory());
    fs::permissions(keyDirectory(), fs::perms::owner_all, fs::perm_options::replace);
    // The fixture leaves the peer ID empty; signing compares it with the ID of the stored key, so
    // it must belong to `key`.
    h.status.PeerID = peerIdOf(key);
    storeMembers({{"korva-vesk-participant", ed25519Member(key)}});
  }

  fs::path home() const { return work.path(); }
  fs::path keyDirectory() const { return home() / ".korv3"; }
  fs::path keyFile() const { return keyDirectory() / "korvapk.json"; }

  void store(const std::string& content) {
    // Clears the file the constructor stored, so a test's content is written anew; removing a file
    // that is not there is no error.
    fs::remove(keyFile());
    // A failed assertion here returns from store() only, and the test that called it goes on.
    ASSERT_TRUE(storage::privateFile(keyFile(), content));
  }
  void storeMembers(const std::map<std::string, std::string>& members) { store(json::encode(members)); }

  Result<supervision::RewardHeartbeatProof> sign() {
    return signRewardHeartbeat(home(), h.challenge, h.now, h.pairing, h.status, h.settings);
  }

  testsupport::TemporaryDirectory work;
  PeerKey key = peerKey(1);
  Heartbeat h;
};

TEST(RewardSigning, ProofVerifiesWithOpenSslOverTheStatementDigest) {
  Companion t;
  auto proof = t.sign();
  ASSERT_TRUE(proof) << proof.error().text();
  EXPECT_EQ(proof->ChallengeID, kNonce);
  EXPECT_EQ(proof->PublicKey, hex(t.key.publicKey));
  // The prefix and two hex digits for each of the 64 signature bytes.
  ASSERT_EQ(proof->Signature.size(), 2u + 128u);
  EXPECT_TRUE(proof->Signature.starts_with("0x"));
  // Searches from behind the prefix for anything that is not a lower-case hex digit.
  EXPECT_EQ(proof->Signature.find_first_not_of("0123456789abcdef", 2), std::string::npos);

  // The statement as the wallet wrote it, hashed and verified here without the program's own code.
  const std::string statement = t.h.statement.text();
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(statement.data()), statement.size(), digest);
  Bytes publicKey = fromHex(proof->PublicKey);
  Bytes signature = fromHex(proof->Signature);
  Key verifier(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()),
               EVP_PKEY_free);
  ASSERT_TRUE(verifier);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; the 32-byte digest is passed in as
  // the message.
  ASSERT_EQ(EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, verifier.get()), 1);
  EXPECT_EQ(EVP_DigestVerify(context.get(), signature.data(), signature.size(), digest, sizeof digest), 1);
  // Signed over the digest, not over the statement itself.
  ASSERT_EQ(EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, verifier.get()), 1);
  // The same signature must fail over the full text, or the check above would not show which of
  // the two was signed.
  EXPECT_NE(EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                             reinterpret_cast<const unsigned char*>(statement.data()), statement.size()),
            1);
}

TEST(RewardSigning, SameStatementSameKeySameSignature) {
  Companion t;
  auto first = t.sign();
  auto second = t.sign();
  ASSERT_TRUE(first && second);
  // Ed25519 signatures are deterministic, with no random part that could differ between two calls.
  EXPECT_EQ(*first, *second);
}

TEST(RewardSigning, RefusesAStatementBeforeTouchingTheKey) {
  Companion t;
  fs::remove_all(t.keyDirectory());
  // Expires exactly at T and so is no longer valid. With the key folder gone as well, the mismatch
  // text shows that the statement was judged first; otherwise the error would be about the
  // identity.
  t.h.issueAt(kNowMs - 30'000);
  EXPECT_EQ(t.sign().error().text(), supervision::kHeartbeatMismatch);
}

TEST(RewardSigning, SignsOnlyWithThePrivateKeyOfTheRunningPeer) {
  struct Case {
    std::string name;
    std::function<void(Companion&)> prepare;
    std::string_view want;  // empty: a proof
  };
  auto members = [](std::map<std::string, std::string> m) {
    // Captured by value, since the returned function runs after the argument is gone.
    return [m](Companion& t) { t.storeMembers(m); };
  };
  auto eightOthers = [](std::size_t count, Companion& t) {
    std::map<std::string, std::string> m{{"korva-vesk-participant", ed25519Member(t.key)}};
    // Counting from 1 leaves room for the participant's own member: a count of 8 means seven
    // others. They share one key under different names.
    for (std::size_t i = 1; i < count; ++i) m["other-" + std::to_string(i)] = ed25519Member(peerKey(100));
    t.storeMembers(m);
  };
  // A sound key whose peer ID is not the one the status reports.
  const PeerKey other = peerKey(60);
  // Two refusals are told apart: kIdentityUnavailable when no usable key can be had from the file,
  // kIdentityDiffers when a whole key was read but belongs to another peer than the running one.
  const Case cases[] = {
      {"8 members", [&](Companion& t) { eightOthers(8, t); }, ""},
      {"9 members", [&](Companion& t) { eightOthers(9, t); }, supervision::kIdentityUnavailable},
      {"public key repeated at the end",
       [](Companion& t) { t.storeMembers({{"korva-vesk-participant", keyMember(1, concat({t.key.seed, t.key.publicKey, t.key.publicKey}))}}); },
       ""},
      {"a different public key at the end",
       [&](Companion& t) { t.storeMembers({{"korva-vesk-participant", keyMember(1, concat({t.key.seed, t.key.publicKey, other.publicKey}))}}); },
       supervision::kIdentityUnavailable},
      {"public half not the seed's",
       [&](Companion& t) { t.storeMembers({{"korva-vesk-participant", keyMember(1, concat({t.key.seed, other.publicKey}))}}); },
       supervision::kIdentityUnavailable},
      {"seed alone", [](Companion& t) { t.storeMembers({{"korva-vesk-participant", keyMember(1, concat({t.key.seed}))}}); },
       supervision::kIdentityUnavailable},
      {"secp256k1 key",
       members({{"korva-vesk-participant", keyMember(2, concat({Bytes{0x02}, Bytes(32, 0x11)}))}}),
       supervision::kIdentityUnavailable},
      {"another peer's Ed25519 key", [&](Companion& t) { t.storeMembers({{"korva-vesk-participant", ed25519Member(other)}}); },
       supervision::kIdentityDiffers},
      {"member under another name", [](Companion& t) { t.storeMembers({{"korva-vesk-Participant", ed25519Member(t.key)}}); },
       supervision::kIdentityUnavailable},
      {"member not base58", members({{"korva-vesk-participant", "0OIl"}}), supervision::kIdentityUnavailable},
      {"member not a key", members({{"korva-vesk-participant", "3yZe7d"}}), supervision::kIdentityUnavailable},
      {"member a number", [](Companion& t) { t.store(R"({"korva-vesk-participant":1})"); },
       supervision::kIdentityUnavailable},
      {"an array", [](Companion& t) { t.store("[]"); }, supervision::kIdentityUnavailable},
      {"not JSON", [](Companion& t) { t.store("korva"); }, supervision::kIdentityUnavailable},
      {"key file readable by others",
       [](Companion& t) { fs::permissions(t.keyFile(), fs::perms::others_read, fs::perm_options::add); },
       supervision::kIdentityUnavailable},
      {"key file missing", [](Companion& t) { fs::remove(t.keyFile()); }, supervision::kIdentityUnavailable},
      {"key file too large",
       [](Companion& t) {
         // The key member is good, but the padding alone is 65,536 bytes, so it is the size that
         // is refused.
         t.storeMembers({{"korva-vesk-participant", ed25519Member(t.key)}, {"padding", std::string(65536, 'x')}});
       },
       supervision::kIdentityUnavailable},
      {".korv3 a symbolic link",
       [](Companion& t) {
         // The folder is moved and linked back, so the link leads to the very same good key and is
         // itself the reason for the refusal.
         fs::rename(t.keyDirectory(), t.home() / "keys");
         fs::create_directory_symlink(t.home() / "keys", t.keyDirectory());
       },
       supervision::kIdentityUnavailable},
      {".korv3 a file",
       [](Companion& t) {
         fs::remove_all(t.keyDirectory());
         // A private file stands where the folder should be, so the path exists but holds no key
         // file.
         ASSERT_TRUE(storage::privateFile(t.keyDirectory(), "{}"));
       },
       supervision::kIdentityUnavailable},
      {"running peer reports another id", [&](Companion& t) { t.h.status.PeerID = peerIdOf(other); },
       supervision::kIdentityDiffers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has a directory of its own, so removed or relinked folders do not reach the next
    // row.
    Companion t;
    c.prepare(t);
    auto proof = t.sign();
    if (c.want.empty()) {
      EXPECT_TRUE(proof) << proof.error().text();
    } else {
      // Ends the test if there is a proof, because the next line reads the error.
      ASSERT_FALSE(proof);
      EXPECT_EQ(proof.error().text(), c.want);
    }
  }
}

// The participant owns .korv3 and may rebuild it at any moment. While another thread keeps swapping
// the folder with a link to a folder elsewhere that holds another peer's key, a signing reads the key
// of the folder it looked at or refuses; it never signs with (or even reads) the key from elsewhere.
TEST(RewardSigning, ReadsTheKeyOnlyFromTheFolderItLookedAt) {
  Companion t;
  // A sibling of the companion's directory, not inside it, so the temporary directory does not
  // take it along and the test removes it at the end.
  const fs::path elsewhere = t.work.path().parent_path() / (t.work.path().filename().string() + "-elsewhere");
  fs::create_directory(elsewhere);
  ASSERT_TRUE(storage::privateFile(elsewhere / "korvapk.json",
                                   json::encode(std::map<std::string, std::string>{
                                       {"korva-vesk-participant", ed25519Member(peerKey(60))}})));
  const std::string keyText = json::encode(std::map<std::string, std::string>{
      {"korva-vesk-participant", ed25519Member(t.key)}});
  // Shows that the set-up signs as it stands, so refusals in the rounds below come from the
  // swapping.
  ASSERT_TRUE(t.sign()) << "signed before any swapping";
  {
    // The inner scope destroys the flipper before the folder its links point to is removed.
    test::Flipper flipper(
        t.keyDirectory(),
        [&](const fs::path& path) {
          // Rebuilds the real folder step by step, so a signing may also meet it while the key
          // file is not there yet; that too must end in kIdentityUnavailable.
          fs::create_directory(path);
          fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
          test::writePlain(path / "korvapk.json", keyText, 0600);
        },
        [&](const fs::path& path) { fs::create_directory_symlink(elsewhere, path); });
    // Which state a round meets is a matter of timing, hence the many rounds; both a proof and a
    // refusal are allowed.
    for (int round = 0; round < 10000; ++round) {
      auto proof = t.sign();
      if (!proof) {
        // kIdentityDiffers would mean that the key from elsewhere had been read, since its peer ID
        // is not the one in the status, so only the other refusal passes.
        ASSERT_EQ(proof.error().text(), supervision::kIdentityUnavailable) << "round " << round;
      }
    }
  }
  fs::remove_all(elsewhere);
}

}  // namespace
}  // namespace korva::supervisiontest
