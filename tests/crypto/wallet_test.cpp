/*
 * Checks how an address is cut from a Keccak digest, and that the key strings and the address of a
 * new wallet belong together.
 */
#include "crypto/wallet.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/patterns.hpp"
#include "encoding/hex.hpp"

namespace korva::crypto {
namespace {

TEST(AddressFromPulicKey, TakesTheLastTwentyBytesOfTheKeccakDigest) {
  // keccak256("abc") = 4e03657aea45a94fc7d47ba8 26c8d667c0d1e6e33a64a036ec44f58fa12d6c45;
  // SHA3-256 would end in ...6bd390bd855f086e3e9d525b46bfe24511431532.
  EXPECT_EQ(AddressFromPulicKey(bytesOf("abc")), "0x26c8d667c0d1e6e33a64a036ec44f58fa12d6c45");
}

TEST(NewWallet, HoldsAMatchingKeyPairAndItsAddress) {
  auto wallet = NewWallet();
  ASSERT_TRUE(wallet) << wallet.error().text();
  EXPECT_TRUE(patterns::key(wallet->PublicKeyStr())) << wallet->PublicKeyStr();
  EXPECT_TRUE(patterns::key(wallet->PrivateKeyStr())) << wallet->PrivateKeyStr();
  EXPECT_EQ(wallet->WalletAddress().size(), 42U);

  // The private key string is the 32-byte seed in hex. Deriving the public key from it again, and
  // the address from that, ties all three strings to one seed.
  auto seed = encoding::hexDecode(wallet->PrivateKeyStr());
  // The size is settled before the copy below, which would write past the end of raw if the seed
  // were longer.
  ASSERT_TRUE(seed && seed->size() == 32);
  Ed25519Seed raw{};
  std::copy(seed->begin(), seed->end(), raw.begin());
  auto publicKey = ed25519PublicKey(raw);
  ASSERT_TRUE(publicKey);
  EXPECT_EQ(encoding::hexEncode(*publicKey), wallet->PublicKeyStr());
  EXPECT_EQ(AddressFromPulicKey(*publicKey), wallet->WalletAddress());

  // Two wallets with the same private key would mean that the seed is not drawn afresh for each.
  auto other = NewWallet();
  ASSERT_TRUE(other);
  EXPECT_NE(other->PrivateKeyStr(), wallet->PrivateKeyStr());
}

}  // namespace
}  // namespace korva::crypto
