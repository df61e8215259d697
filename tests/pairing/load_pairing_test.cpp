/*
 * Checks that a stored pairing is read back and that a directory or file in the wrong state is
 * refused. The fixture prepares a private companion directory and a valid pairing; a test stores
 * it, usually after one change, and calls loadPairing on the directory. The error texts separate
 * an unsuitable directory, an unusable file, invalid content and a manifest that does not fit the
 * settings.
 */
#include <gtest/gtest.h>

#include "pairing/load_pairing.hpp"
#include "pairing_fixture.hpp"

namespace korva::pairingtest {
using namespace korva::pairing;
using namespace korva::consensus;
namespace {

class LoadPairingTest : public ::testing::Test {
  public:  // the case tables prepare the fixture from lambdas
  // The permissions are replaced after creation because the umask decides what create_directory
  // leaves behind. The table test also calls this by hand to start each row afresh.
  void SetUp() override {
    fs::create_directory(dir());
    fs::permissions(dir(), fs::perms::owner_all, fs::perm_options::replace);
    pairing = Pairing{"0123456789abcdef01234567", std::string(32, 't'), validManifest(settings), "Office node"};
  }

  fs::path dir() const { return work.path() / "companion"; }
  // Removes any earlier file first, so a test may store more than once. A failed assertion here
  // ends only this helper; the calling test carries on.
  void store(const std::string& content) {
    fs::remove(dir() / "pairing.json");
    ASSERT_TRUE(storage::privateFile(dir() / "pairing.json", content));
  }

  testsupport::TemporaryDirectory work;
  Settings settings{"https://wallet.test", kGenesis};
  Pairing pairing;
};

TEST_F(LoadPairingTest, ReadsBackWhatPairWrote) {
  store(encodePairingFile(pairing));
  auto loaded = loadPairing(settings, dir());
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(*loaded, pairing);
}

TEST_F(LoadPairingTest, CleansTheLabelInMemoryOnly) {
  pairing.NodeLabel = " Office\tnode ";
  const std::string file = encodePairingFile(pairing);
  store(file);
  auto loaded = loadPairing(settings, dir());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->NodeLabel, "Office node");
  // Comparing the raw text shows that loading did not write the cleaned label back.
  EXPECT_EQ(readText(dir() / "pairing.json"), file);
}

TEST_F(LoadPairingTest, RefusesWhatPairWouldNotHaveWritten) {
  struct Case {
    std::string name;
    std::function<void(LoadPairingTest&)> prepare;
    std::string want;
  };
  // Builds a step that alters a copy of the pairing and stores it, so the fixture's own pairing
  // stays valid. The returned lambda holds change by value because the parameter is gone by the
  // time it runs.
  auto withPairing = [](std::function<void(Pairing&)> change) {
    return [change](LoadPairingTest& t) {
      Pairing p = t.pairing;
      change(p);
      t.store(encodePairingFile(p));
    };
  };
  const Case cases[] = {
      {"no pairing file", [](LoadPairingTest&) {}, "pair this directory first"},
      {"group-readable pairing file",
       [](LoadPairingTest& t) {
         t.store(encodePairingFile(t.pairing));
         // The file itself is valid, so the added group read bit is the one reason for refusal.
         fs::permissions(t.dir() / "pairing.json", fs::perms::group_read, fs::perm_options::add);
       },
       "pair this directory first"},
      {"pairing file over 64 KiB",
       [](LoadPairingTest& t) { t.store(encodePairingFile(t.pairing) + std::string(65536, ' ')); },
       "pair this directory first"},
      {"directory named pairing.json",
       [](LoadPairingTest& t) { fs::create_directory(t.dir() / "pairing.json"); }, "pair this directory first"},
      {"directory open to the group",
       [](LoadPairingTest& t) {
         t.store(encodePairingFile(t.pairing));
         // The execute bit for the group alone is enough to make the directory count as not
         // private.
         fs::permissions(t.dir(), fs::perms::group_exec, fs::perm_options::add);
       },
       "companion directory must be private and not a symlink"},
      {"not json", [](LoadPairingTest& t) { t.store("{"); }, "invalid local pairing"},
      {"empty node id", withPairing([](Pairing& p) { p.NodeID.clear(); }), "invalid local pairing"},
      {"token with a tab", withPairing([](Pairing& p) { p.Token = std::string(24, 't') + "\t"; }),
       "invalid local pairing"},
      {"foreign genesis", withPairing([](Pairing& p) { p.Manifest.GenesisHash = "0x" + std::string(64, 'd'); }),
       "invalid private network consensus manifest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    SetUp();
    c.prepare(*this);
    auto loaded = loadPairing(settings, dir());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text(), c.want);
  }
}

// The link points to a directory that would load without complaint, so the refusal is due to the
// link itself.
TEST_F(LoadPairingTest, RefusesALinkedDirectory) {
  store(encodePairingFile(pairing));
  fs::create_directory_symlink(dir(), work.path() / "link");
  auto loaded = loadPairing(settings, work.path() / "link");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text(), "companion directory must be private and not a symlink");
}

}  // namespace
}  // namespace korva::pairingtest
