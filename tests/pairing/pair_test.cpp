/*
 * Runs the pair command inside the test process against a local wallet server and checks what it
 * sends, prints and leaves on disk. Each run writes a fresh invitation, passes its path and the
 * companion directory to the command, and collects the status and both output streams. The
 * server's answer comes from fixture members that a test may change between runs. The cases cover
 * the directory that pair accepts, the answers it refuses, the label it stores and its refusal to
 * replace a pairing.
 */
#include <gtest/gtest.h>

#include "pairing/invitation.hpp"
#include "command/pair_command.hpp"
#include "pairing/pair.hpp"
#include "pairing_fixture.hpp"
#include "platform/scratch.hpp"

namespace korva::pairingtest {
using namespace korva::pairing;
using namespace korva::consensus;
namespace {

const std::string kPairingToken = "pairing-token-0123456789abcdef";
const std::string kBearer = "bearer-token-0123456789abcdefghijkl";

class PairTest : public WalletTest {
 protected:
  void SetUp() override {
    WalletTest::SetUp();
    enrolled = Pairing{"0123456789abcdef01234567", kBearer, validManifest(settings), "Office node"};
    // The handler captures this and reads the members when a request arrives, so a test can change
    // enrolled or enrolAnswer after SetUp. enrolAnswer, when set, replaces the normal reply; any
    // other request gets a 404.
    answer = [this](const SeenRequest& request) {
      if (request.method == "POST" && request.target == "/api/wallet/nodes/enroll") {
        return enrolAnswer ? *enrolAnswer : Reply::json(json::encode(enrolled));
      }
      return Reply{.status = 404};
    };
  }

  std::string invitation() {
    fs::path path = work.path() / "invite.json";
    // The expiry is based on the real clock, since the command is given no time of its own to use.
    // 120 000 ms ahead is well inside the five minutes an invitation may last.
    std::int64_t expires = Instant::now().seconds * 1000 + 120'000;
    std::ofstream(path) << R"({"version":1,"walletOrigin":")" << settings.walletOrigin << R"(","pairingToken":")"
                        << kPairingToken << R"(","expiresAt":)" << expires << "}";
    return path.string();
  }

  struct Outcome {
    Status status;
    std::string out, err;
  };
  // Extra arguments go after the two required ones. A new invitation file is written on every
  // call, so repeated runs do not fail because an old one ran out.
  Outcome runPair(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--invite", invitation(), "--data-dir", companion().string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::ostringstream out, err;
    Status status = command::pairCommand(settings, trusting(), arguments, out, err);
    return {status, out.str(), err.str()};
  }

  Pairing enrolled;
  std::optional<Reply> enrolAnswer;
};

TEST_F(PairTest, EnrolsAndWritesAPrivatePairingFile) {
  auto got = runPair({"--label", "Office node"});
  ASSERT_TRUE(got.status) << got.status.error().text();
  EXPECT_EQ(got.out, "Paired. Run korvavesk run --data-dir " + companion().string() + "\n");
  EXPECT_EQ(got.err, "");

  const std::string file = readText(companion() / "pairing.json");
  EXPECT_EQ(file, json::encodeIndented(enrolled));
  // These two lines spell out the start and end of the file literally, so a change in member
  // order, indentation or the final newline is noticed even if the encoder changes along with the
  // comparison above.
  EXPECT_TRUE(file.starts_with("{\n  \"nodeId\": \"0123456789abcdef01234567\",\n  \"token\": "));
  EXPECT_TRUE(file.ends_with("\n  },\n  \"nodeLabel\": \"Office node\"\n}"));
  EXPECT_EQ(modeOf(companion()), 0700u);
  EXPECT_EQ(modeOf(companion() / "pairing.json"), 0600u);

  auto requests = server->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"label":"Office node","pairingToken":")" + kPairingToken + "\"}");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // The node has no bearer token yet at this point; the pairing token in the body is its only
  // credential.
  EXPECT_FALSE(requests[0].header("Authorization"));
}

TEST_F(PairTest, AcceptsOnlyAMissingOrEmptyDirectory) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> prepare;
    bool ok;
  };
  const Case cases[] = {
      {"missing with missing parents", [](const fs::path&) {}, true},
      {"empty directory", [](const fs::path& p) { fs::create_directories(p); }, true},
      {"directory with a hidden entry",
       [](const fs::path& p) {
         fs::create_directories(p);
         std::ofstream(p / ".hidden") << "x";
       },
       false},
      {"a file", [](const fs::path& p) { std::ofstream(p) << "x"; }, false},
      {"a link to an empty directory",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path() / "target");
         fs::create_directory_symlink(p.parent_path() / "target", p);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole work directory is cleared, because the last row also leaves a link target beside
    // the companion directory. runPair writes the invitation again afterwards.
    fs::remove_all(work.path());
    fs::create_directories(work.path());
    c.prepare(companion());
    auto got = runPair();
    if (c.ok) {
      EXPECT_TRUE(got.status) << got.status.error().text();
      EXPECT_TRUE(fs::exists(companion() / "pairing.json"));
    } else {
      ASSERT_FALSE(got.status);
      EXPECT_EQ(got.status.error().text(),
                "data directory already contains a pairing or is not private; refusing replacement");
    }
  }
  EXPECT_EQ(server->requests().size(), 2u);  // refused directories never reach the wallet service
}

TEST_F(PairTest, RefusesUnusableAnswersAndWritesNothing) {
  struct Case {
    // A row either edits a good enrolment through change or supplies a complete reply. The reply
    // wins if there is one, which is how broken JSON and error statuses are sent.
    std::string name;
    std::function<void(Pairing&)> change;
    std::optional<Reply> reply;
    std::string want;
  };
  const Case cases[] = {
      {"empty node id", [](Pairing& p) { p.NodeID.clear(); }, {}, "invalid enrollment"},
      {"short token", [](Pairing& p) { p.Token = std::string(23, 't'); }, {}, "invalid enrollment"},
      {"token with a space", [](Pairing& p) { p.Token = std::string(12, 't') + " " + std::string(12, 't'); }, {},
       "invalid enrollment"},
      {"wrong gas limit", [](Pairing& p) { p.Manifest.GasLimit = 20000000; }, {},
       "invalid private network consensus manifest"},
      {"foreign control url", [](Pairing& p) { p.Manifest.ControlURL += "/"; }, {}, "unapproved companion endpoint"},
      {"rejected", {}, Reply::json(R"({"error":"used"})", 409), "companion request rejected (HTTP 409)"},
      {"trailing text", {}, Reply::json(R"({"nodeId":"x"} x)"), "invalid companion response"},
      {"empty answer", {}, Reply::json(""), "invalid companion response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Refused runs leave an empty directory behind, so it is removed to make each row start
    // without one.
    fs::remove_all(companion());
    Pairing changed = enrolled;
    if (c.change) c.change(changed);
    enrolAnswer = c.reply ? *c.reply : Reply::json(json::encode(changed));
    auto got = runPair();
    ASSERT_FALSE(got.status);
    EXPECT_EQ(got.status.error().text(), c.want);
    EXPECT_EQ(got.out, "");
    // The directory stays private and empty, so a later pair accepts it.
    EXPECT_TRUE(fs::is_empty(companion()));
    EXPECT_EQ(modeOf(companion()), 0700u);
  }
}

TEST_F(PairTest, UnreachableWalletIsUnavailable) {
  // The invitation is built from the same settings, so it still matches the origin and the run
  // gets as far as connecting. The case relies on nothing listening on port 1.
  settings.walletOrigin = "https://127.0.0.1:1";
  auto got = runPair();
  ASSERT_FALSE(got.status);
  EXPECT_EQ(got.status.error().text(), "companion endpoint unavailable");
}

// The label in the answer wins over the flag. If it is empty, the given label is stored after
// cleaning, and if that is empty too, the default is used. Without the flag the default is also
// what is sent.
TEST_F(PairTest, StoresTheCleanedLabel) {
  struct Case {
    std::vector<std::string> flags;
    std::string answerLabel;
    std::string stored;
    std::string sent;
  };
  // One hundred two-byte characters make 200 bytes. The limit is 80 characters, so the stored
  // label is the first 160 bytes.
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "\xc3\xa9";
  const Case cases[] = {
      {{"--label", ""}, "", "My Korva node", ""},
      {{}, "", "My Korva node", "My Korva node"},
      {{"--label", "  Mine\t"}, "", "Mine", "  Mine\t"},  // sent as given, stored cleaned
      {{"--label", "Mine"}, " Office\tnode\n", "Office node", "Mine"},
      {{"--label", "Mine"}, hundred, hundred.substr(0, 160), "Mine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    fs::remove_all(companion());
    enrolled.NodeLabel = c.answerLabel;
    enrolAnswer.reset();
    auto got = runPair(c.flags);
    ASSERT_TRUE(got.status) << got.status.error().text();
    auto stored = json::decode<Pairing>(readText(companion() / "pairing.json"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->NodeLabel, c.stored);
    // The server keeps the requests of earlier rows, so the last one belongs to this run.
    auto request = server->requests().back();
    // std::map sorts its keys, which puts label before pairingToken, the order the command sends.
    EXPECT_EQ(request.body, json::encode(std::map<std::string, std::string>{{"label", c.sent}, {"pairingToken", kPairingToken}}));
  }
}

// Run by root on an empty directory that belongs to someone else, pair refuses it untouched.
TEST_F(PairTest, RefusesAnotherUsersDirectoryBeforeChangingIt) {
  fs::create_directories(companion());
  fs::permissions(companion(), fs::perms(0755));
  if (!test::giveToNobody(companion())) GTEST_SKIP() << "only root can give a directory away";
  // The result is remembered because the access list entry may not be added on every system; the
  // later check on it runs only if it was.
  const bool listed = test::addAclEntry(companion(), "u:nobody:rwx", true);
  auto got = runPair();
  ASSERT_FALSE(got.status);
  EXPECT_EQ(got.status.error().text(), kDirectoryNotPrivate);
  // The mode set above must survive: a run that tightened the directory before checking its owner
  // would leave 0700 here.
  EXPECT_EQ(modeOf(companion()), 0755u);
  EXPECT_EQ(test::ownerOf(companion()), test::kNobody);
  if (listed) {
    EXPECT_TRUE(test::hasAcl(companion(), true)) << "its access lists stay as they were";
  }
  // No request was sent, so a refused directory does not use up the invitation.
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(PairTest, AnExistingPairingFileIsNeverReplaced) {
  ASSERT_TRUE(runPair().status);
  const std::string before = readText(companion() / "pairing.json");
  // The second run has a valid invitation and a server ready to enrol it, so the existing file is
  // what stops it.
  auto again = runPair();
  ASSERT_FALSE(again.status);
  EXPECT_EQ(again.status.error().text(),
            "data directory already contains a pairing or is not private; refusing replacement");
  EXPECT_EQ(readText(companion() / "pairing.json"), before);
}

}  // namespace
}  // namespace korva::pairingtest
