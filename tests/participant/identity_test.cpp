/*
 * Checks how ownIdentity creates identity.json in a directory, reads it back on later calls and
 * refuses what it finds there. A first call makes keys, wallet and password and stores them in a
 * private file; later calls must return the same values. Tests of stored files write the JSON
 * themselves through storedWith and then look at the verdict. A file that is already there is left
 * as it was, even when its content is refused.
 */
#include "participant/identity.hpp"

#include <gtest/gtest.h>

#include "core/patterns.hpp"
#include "crypto/wallet.hpp"
#include "encoding/hex.hpp"
#include "participant/manifests.hpp"
#include "platform/scratch.hpp"
#include "storage/private_files.hpp"

namespace korva::participant {
namespace {

using participanttest::kGenesis;
using participanttest::validManifest;

class IdentityTest : public ::testing::Test {
 protected:
  // Pastes its arguments in without JSON escaping, so a caller can pass an escape sequence through
  // to the decoder. `extra` goes in front of "apiPassword" and must bring its own trailing comma.
  // The wallet "0x1" and the empty keys are not well formed, yet such files are accepted below:
  // reading checks only the genesis and the password.
  std::string storedWith(std::string_view password, std::string_view genesis = kGenesis, std::string_view extra = "") {
    return R"({"genesis":")" + std::string(genesis) + R"(","wallet":"0x1","public":"","private":"",)" +
           std::string(extra) + R"("apiPassword":")" + std::string(password) + R"("})";
  }

  testsupport::TemporaryDirectory scratch;
  const std::filesystem::path file = scratch / "identity.json";
};

TEST_F(IdentityTest, IsMadeOnceAndThenReused) {
  auto made = ownIdentity(scratch.path(), validManifest());
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(made->Genesis, kGenesis);
  // "0x" and 40 hex digits.
  EXPECT_EQ(made->Wallet.size(), 42U);
  EXPECT_TRUE(patterns::address(made->Wallet));
  // Ties the wallet to the key pair: it must be the address computed from the stored public key's
  // bytes, not merely something shaped like an address.
  EXPECT_EQ(made->Wallet, crypto::AddressFromPulicKey(*encoding::hexDecode(made->Public)));
  EXPECT_TRUE(patterns::key(made->Public));
  EXPECT_TRUE(patterns::key(made->Private));
  EXPECT_TRUE(patterns::key(made->APIPassword));
  EXPECT_EQ(test::modeOf(file), 0600U);
  EXPECT_EQ(testsupport::readText(file), encodeIdentity(*made));
  // Comparing with encodeIdentity alone would still pass if the encoder changed its member names
  // or order. The literal text pins the stored format, which files from earlier runs depend on.
  EXPECT_EQ(testsupport::readText(file), R"({"genesis":")" + kGenesis + R"(","wallet":")" + made->Wallet + R"(","public":")" +
                                       made->Public + R"(","private":")" + made->Private + R"(","apiPassword":")" +
                                       made->APIPassword + R"("})");

  auto again = ownIdentity(scratch.path(), validManifest());
  ASSERT_TRUE(again) << again.error().text();
  // Fails if the second call made new keys instead of reading the file.
  EXPECT_EQ(*again, *made);
}

TEST_F(IdentityTest, AcceptsOnlyItsChainAndATokenShapedPassword) {
  struct Case {
    const char* name;
    std::string content;
    bool accepted;
  };
  // The password may have 24 to 1,024 bytes, both ends included. The cases with a space and a tab
  // are 25 bytes long once decoded, so it is the character that gets them refused and not the
  // length; "\\t" reaches the file as a JSON escape and becomes a tab only in the decoder. The
  // number has 24 digits, so it fails for its type.
  const Case cases[] = {
      {"24 bytes", storedWith(std::string(24, 'p')), true},
      {"1,024 bytes", storedWith(std::string(1024, 'p')), true},
      {"23 bytes", storedWith(std::string(23, 'p')), false},
      {"1,025 bytes", storedWith(std::string(1025, 'p')), false},
      {"a space", storedWith(std::string(12, 'p') + " " + std::string(12, 'p')), false},
      {"a tab", storedWith(std::string(12, 'p') + "\\t" + std::string(12, 'p')), false},
      {"another genesis", storedWith(std::string(32, 'p'), "0x" + std::string(64, '1')), false},
      {"genesis in upper case", storedWith(std::string(32, 'p'), "0x8D1D3B4C5B0F2E7A9C6F04A1D2E3B4C5D6E7F8091A2B3C4D5E6F708192A3B4C5"), false},
      {"extra members", storedWith(std::string(32, 'p'), kGenesis, R"("note":{"x":[1]},)"), true},
      {"no password", R"({"genesis":")" + kGenesis + R"("})", false},
      {"password as a number", R"({"genesis":")" + kGenesis + R"(","apiPassword":123456789012345678901234})", false},
      {"not JSON", "genesis", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Does nothing in the first round, where there is no file yet; remove reports a missing file
    // by returning false and not as an error.
    std::filesystem::remove(file);
    test::writePlain(file, c.content);
    auto identity = ownIdentity(scratch.path(), validManifest());
    if (c.accepted) {
      EXPECT_TRUE(identity) << identity.error().text();
    } else {
      ASSERT_FALSE(identity);
      // Text that is not JSON gives the same error as a wrong genesis or password, so callers
      // cannot tell these cases apart.
      EXPECT_EQ(identity.error(), kIdentityMismatch);
    }
    EXPECT_EQ(testsupport::readText(file), c.content);  // never rewritten
  }
}

TEST_F(IdentityTest, RefusesAFileThatIsNotPrivate) {
  // The content would be accepted from a private file, so both refusals below can only come from
  // the kind or mode of the file.
  const std::string content = storedWith(std::string(32, 'p'));
  test::writePlain(file, content, 0644);
  auto identity = ownIdentity(scratch.path(), validManifest());
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error(), storage::kNotPrivateRegularFile);

  std::filesystem::remove(file);
  // The target is written with writePlain's default mode, which ownIdentity accepts elsewhere.
  // What is refused here is the link, even though it leads to a private file.
  test::writePlain(scratch / "elsewhere.json", content);
  std::filesystem::create_symlink(scratch / "elsewhere.json", file);
  identity = ownIdentity(scratch.path(), validManifest());
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error(), storage::kNotPrivateRegularFile);
}

TEST_F(IdentityTest, AFailedCreationIsReturned) {
  // The directory itself does not exist and is not made on the way. The cause has to stay visible
  // as a "not found" error and must not turn into kIdentityMismatch.
  auto identity = ownIdentity(scratch / "missing", validManifest());
  ASSERT_FALSE(identity);
  EXPECT_TRUE(identity.error().notFound()) << identity.error().text();
}

}  // namespace
}  // namespace korva::participant
