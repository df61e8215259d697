/*
 * Runs the companion's command line as a child process against a live wallet service and compares
 * exit status, standard output and standard error with exact text. Each test gets its own
 * temporary directory and service from the fixture. A test mints an invitation file, hands its
 * path to "pair", then reads the outcome through "status" or from the files left in the data
 * directory. The refusals covered are a used invitation, loosened permissions, a CA file that does
 * not exist, and an origin that is foreign or malformed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/process.hpp"
#include "support/temporary_directory.hpp"
#include "support/read_text.hpp"
#include "support/wallet_service.hpp"

namespace korva::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testsupport::readText;

// The label goes into the JSON as it stands, so a caller passes it already escaped. Only pairing
// and label vary; the other fields are those of a companion that is not running, and the closing
// line feed is part of the comparison.
std::string statusLine(bool paired, const std::string& label) {
  return std::string(R"({"type":"status","paired":)") + (paired ? "true" : "false") + R"(,"nodeLabel":")" + label +
         R"(","phase":"stopped","desiredState":"stopped","chainId":3133707,"genesisHash":")" KORVAVESK_GENESIS_HASH
         R"(","headNumber":null,"headHash":null,"peerCount":0,"uptimeSeconds":0,"processMemoryBytes":null})"
         "\n";
}

// The reference wallet service on a free port, and the quick build of the companion given its origin
// and trusting its CA.
class PairingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path log = work.path() / "wallet.log";
    auto started = testsupport::WalletService::start(
        {.program = KORVA_WALLET_DEV, .genesis = KORVAVESK_GENESIS_HASH, .state = work.path() / "wallet", .log = log});
    // A fatal failure here keeps the test body from running, so the tests can use the wallet
    // without checking it.
    ASSERT_TRUE(started) << started.error().text() << "\n" << readText(log);
    wallet.emplace(std::move(*started));
  }

  // The counter gives each invitation a file of its own: invite-1.json, then invite-2.json. ASSERT
  // cannot be used in a function that returns a value, so a failed mint is recorded and the path
  // returned anyway.
  std::string invite() {
    fs::path out = work.path() / ("invite-" + std::to_string(++invitations) + ".json");
    auto minted = wallet->invite(out);
    EXPECT_TRUE(minted) << minted.error().text();
    return out.string();
  }

  // Runs in the temporary directory, which is why the tests can name data directories relatively,
  // as "companion".
  Outcome korvavesk(std::vector<std::string> arguments, const std::string& executable = KORVAVESK_QUICK_BIN) {
    return run({.executable = executable,
                .arguments = std::move(arguments),
                .extraEnvironment = wallet->companionEnvironment(),
                .workingDirectory = work.path().string()});
  }

  // Declared before the wallet so that it is destroyed after it: the service's state and log lie
  // in this directory.
  testsupport::TemporaryDirectory work;
  std::optional<testsupport::WalletService> wallet;
  int invitations = 0;
};

TEST_F(PairingEndToEnd, PairThenStatus) {
  // Nothing has created the directory yet; status still succeeds and shows the default label.
  Outcome fresh = korvavesk({"status", "--data-dir", "companion"});
  EXPECT_EQ(fresh.exitStatus, 0);
  EXPECT_EQ(fresh.out, statusLine(false, "My Korva node"));

  Outcome paired = korvavesk({"pair", "--invite", invite(), "--data-dir", "companion", "--label", "Desk <&> node"});
  ASSERT_EQ(paired.exitStatus, 0) << paired.err;
  EXPECT_EQ(paired.out, "Paired. Run korvavesk run --data-dir companion\n");
  EXPECT_EQ(paired.err, "");

  Outcome status = korvavesk({"status", "--data-dir", "companion"});
  EXPECT_EQ(status.exitStatus, 0) << status.err;
  EXPECT_EQ(status.out, statusLine(true, "Desk \\u003c\\u0026\\u003e node"));

  const std::string pairing = readText(work.path() / "companion" / "pairing.json");
  EXPECT_TRUE(pairing.starts_with("{\n  \"nodeId\": \""));
  EXPECT_FALSE(pairing.ends_with("\n"));
  struct stat st {};
  ASSERT_EQ(::stat((work.path() / "companion" / "pairing.json").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PairingEndToEnd, AnInvitationEnrolsOnlyOnce) {
  const std::string invitation = invite();
  ASSERT_EQ(korvavesk({"pair", "--invite", invitation, "--data-dir", "first"}).exitStatus, 0);
  Outcome second = korvavesk({"pair", "--invite", invitation, "--data-dir", "second"});
  EXPECT_EQ(second.exitStatus, 1);
  // The prefix stops after the 4, so any 4xx status passes.
  EXPECT_TRUE(second.err.starts_with("Korva Vesk: companion request rejected (HTTP 4")) << second.err;
  EXPECT_EQ(second.out, "");
  // The refused enrolment leaves a private, empty directory that a later pair accepts.
  EXPECT_TRUE(fs::is_empty(work.path() / "second"));
  EXPECT_EQ(korvavesk({"pair", "--invite", invite(), "--data-dir", "second"}).exitStatus, 0);
}

TEST_F(PairingEndToEnd, StatusRefusesAPairingOthersCanRead) {
  ASSERT_EQ(korvavesk({"pair", "--invite", invite(), "--data-dir", "companion"}).exitStatus, 0);
  // Adds one bit to the owner-only mode: 0600 becomes 0604.
  fs::permissions(work.path() / "companion" / "pairing.json", fs::perms::others_read, fs::perm_options::add);
  Outcome status = korvavesk({"status", "--data-dir", "companion"});
  EXPECT_EQ(status.exitStatus, 1);
  EXPECT_EQ(status.err, "Korva Vesk: pair this directory first\n");
  EXPECT_EQ(status.out, "");

  // The file is still readable by others, so the different message shows that the directory is
  // checked first.
  fs::permissions(work.path() / "companion", fs::perms::group_read, fs::perm_options::add);
  status = korvavesk({"status", "--data-dir", "companion"});
  EXPECT_EQ(status.err, "Korva Vesk: companion directory must be private and not a symlink\n");
}

TEST_F(PairingEndToEnd, UntrustedCertificateIsUnavailable) {
  auto environment = wallet->companionEnvironment();
  environment["SSL_CERT_FILE"] = "/nonexistent/ca.pem";
  // The service is running and the invitation is fresh, which leaves the CA file as the only thing
  // changed from a pairing that works.
  Outcome paired = run({.executable = KORVAVESK_QUICK_BIN,
                        .arguments = {"pair", "--invite", invite(), "--data-dir", "companion"},
                        .extraEnvironment = environment,
                        .workingDirectory = work.path().string()});
  EXPECT_EQ(paired.exitStatus, 1);
  EXPECT_EQ(paired.err, "Korva Vesk: companion endpoint unavailable\n");
}

// The programs that ship keep the origin they were built with, whatever the environment names: an
// invitation of the wallet service the variable points at is for another wallet to them.
TEST_F(PairingEndToEnd, TheShippedBuildsTakeNoOriginFromTheEnvironment) {
  // Both builds and the quick build below use the same data directory, so the last pairing also
  // shows that the refusals left it usable.
  for (const std::string executable : {KORVAVESK_BIN, KORVAVESK_LOCAL_BIN}) {
    SCOPED_TRACE(executable);
    Outcome paired = korvavesk({"pair", "--invite", invite(), "--data-dir", "companion"}, executable);
    EXPECT_EQ(paired.exitStatus, 1);
    EXPECT_EQ(paired.err, "Korva Vesk: invalid wallet invitation\n");
  }
  // The quick build takes it.
  EXPECT_EQ(korvavesk({"pair", "--invite", invite(), "--data-dir", "companion"}).exitStatus, 0);
}

TEST_F(PairingEndToEnd, AnUnusableOriginInTheEnvironmentStopsATestBuild) {
  // Even status, which needs no pairing, ends before printing its line when the origin is not
  // https.
  Outcome refused = run({.executable = KORVAVESK_QUICK_BIN,
                         .arguments = {"status", "--data-dir", "companion"},
                         .extraEnvironment = {{testsupport::kTestWalletOriginVariable, "http://127.0.0.1:1"}},
                         .workingDirectory = work.path().string()});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err,
            "Korva Vesk: KORVAVESK_TEST_WALLET_ORIGIN must be an https origin such as https://127.0.0.1:8443\n");
  EXPECT_EQ(refused.out, "");
}

}  // namespace
}  // namespace korva::e2e
