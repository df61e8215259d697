/*
 * Drives refreshManifest against the scripted wallet and checks both its result and what happens
 * to pairing.json. SetUp stores a pairing on disk and serves the same manifest, so a test starts
 * from agreement and then changes `served`, `pairing` or `settings` before calling refresh().
 * Contents, inode and mode of the file show whether it was left alone or replaced.
 */
#include <gtest/gtest.h>

#include "net/client.hpp"
#include "pairing/refresh.hpp"
#include "pairing_fixture.hpp"

namespace korva::pairingtest {
using namespace korva::pairing;
using namespace korva::consensus;
namespace {

class RefreshTest : public WalletTest {
 protected:
  // The base SetUp must come first: trusting() needs its certificates, and validManifest takes the
  // settings it fills in.
  void SetUp() override {
    WalletTest::SetUp();
    client = net::client(std::chrono::seconds(8), trusting());
    fs::create_directory(companion());
    // Sets exactly 0700, since the mode create_directory gives depends on the umask.
    fs::permissions(companion(), fs::perms::owner_all, fs::perm_options::replace);
    pairing = Pairing{"0123456789abcdef01234567", std::string(32, 't'), validManifest(settings), "Office node"};
    ASSERT_TRUE(storage::privateFile(companion() / "pairing.json", encodePairingFile(pairing)));
    served = json::encode(pairing.Manifest);
    // Reads `served` at request time, so assigning a new string is enough to change the next
    // reply. Other methods and paths get 404.
    answer = [this](const SeenRequest& request) {
      if (request.method == "GET" && request.target == "/api/wallet/nodes/manifest") return Reply::json(served);
      return Reply{.status = 404};
    };
  }

  Result<Pairing> refresh() {
    return refreshManifest(Context::background(), client, settings, companion(), pairing);
  }
  std::string file() const { return readText(companion() / "pairing.json"); }
  bool noPendingFiles() const {
    for (const auto& entry : fs::directory_iterator(companion())) {
      if (entry.path().filename().string().find(".pending-") != std::string::npos) return false;
    }
    return true;
  }

  // Made without the test CA, which does not exist yet at construction; SetUp replaces it once the
  // certificates are there.
  net::Client client = net::client(std::chrono::seconds(8));
  Pairing pairing;
  std::string served;
};

TEST_F(RefreshTest, AnEqualManifestWritesNothing) {
  const std::string before = file();
  const auto inode = inodeOf(companion() / "pairing.json");
  // The list is built once before the loop, so assigning `served` in the body does not alter the
  // later texts. substr(1) cuts the opening brace so that a new member can go in front: {"a":1}
  // becomes {"extra":true,"a":1}.
  for (const std::string& text :
       {served, " \n" + served + "\n", R"({"extra":true,)" + served.substr(1),
        // the same values with the members in another order and different letter case
        [&] {
          Manifest m = pairing.Manifest;
          return R"({"CONTROLURL":")" + m.ControlURL + "\"," + json::encode(m).substr(1);
        }()}) {
    SCOPED_TRACE(text);
    served = text;
    auto refreshed = refresh();
    ASSERT_TRUE(refreshed) << refreshed.error().text();
    EXPECT_EQ(*refreshed, pairing);
  }
  EXPECT_EQ(file(), before);
  // Equal bytes alone would not reveal a rewrite with the same content; a file swapped in by
  // rename would have another inode.
  EXPECT_EQ(inodeOf(companion() / "pairing.json"), inode);
  for (const auto& request : server->requests()) EXPECT_FALSE(request.header("Authorization"));
}

TEST_F(RefreshTest, AnAddedReplayPolicyIsStoredOnce) {
  Manifest upgraded = pairing.Manifest;
  upgraded.Replay = validReplay();
  served = json::encode(upgraded);
  auto refreshed = refresh();
  ASSERT_TRUE(refreshed) << refreshed.error().text();
  EXPECT_EQ(refreshed->Manifest, upgraded);
  EXPECT_EQ(refreshed->NodeID, pairing.NodeID);
  EXPECT_EQ(refreshed->Token, pairing.Token);
  EXPECT_EQ(file(), encodePairingFile(*refreshed));
  EXPECT_TRUE(noPendingFiles());
  EXPECT_EQ(modeOf(companion() / "pairing.json"), 0600u);

  // The next start finds them equal and writes nothing.
  pairing = *refreshed;
  const auto inode = inodeOf(companion() / "pairing.json");
  ASSERT_TRUE(refresh());
  EXPECT_EQ(inodeOf(companion() / "pairing.json"), inode);
}

TEST_F(RefreshTest, RefusedManifestsLeaveThePairingFileAlone) {
  // The baseline gets a replay policy first, both in memory and on disk, so that leaving it out of
  // the reply counts as a removal.
  Manifest withReplay = pairing.Manifest;
  withReplay.Replay = validReplay();
  pairing.Manifest = withReplay;
  fs::remove(companion() / "pairing.json");
  ASSERT_TRUE(storage::privateFile(companion() / "pairing.json", encodePairingFile(pairing)));
  const std::string before = file();

  struct Case {
    std::string name;
    std::string served;
    std::string want;
  };
  // Each variant differs from the adopted manifest in one field, so the expected message can be
  // traced to that field.
  Manifest dropped = withReplay;
  dropped.Replay.reset();
  Manifest otherPeer = withReplay;
  otherPeer.BootstrapPeerID = "QmYyQSo1c1Ym7orWxLYvCrM2EmxFTANf8wXmmE7DWjhx5N";
  Manifest invalid = withReplay;
  invalid.GasLimit = 1;
  const Case cases[] = {
      {"dropped replay policy", json::encode(dropped), "the adopted signed-history replay policy cannot change or disappear"},
      {"other bootstrap peer", json::encode(otherPeer), "the original paired consensus manifest cannot be replaced"},
      {"invalid manifest", json::encode(invalid), "invalid private network consensus manifest"},
      {"not json", "{", "invalid companion response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    served = c.served;
    auto refreshed = refresh();
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error().text(), c.want);
    EXPECT_EQ(file(), before);
  }
}

TEST_F(RefreshTest, UnreachableWalletStopsTheStart) {
  settings.walletOrigin = "https://127.0.0.1:1";
  auto refreshed = refresh();
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().text(), "companion endpoint unavailable");
}

}  // namespace
}  // namespace korva::pairingtest
