// The reference wallet service, run as its real executable and spoken to through `request` over TLS.
#include "wallet_fixture.hpp"

namespace korva::nettest {
using namespace korva::consensus;
namespace {

// A token must be 24 to 1024 bytes long and hold no CR, LF, NUL, space or tab. The explicit length
// 5 matters: built from the bare literal, the view would end at the NUL, and a token with a space
// or tab would pass.
bool tokenShaped(std::string_view token) {
  return token.size() >= 24 && token.size() <= 1024 && token.find_first_of(std::string_view("\r\n\0 \t", 5)) == std::string_view::npos;
}

// An empty string passes, because nothing in it lies outside the set. Callers that need a certain
// length check the size as well.
bool lowerHex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Follows one invitation from minting to its second use: the copy handed back by mint() must agree
// with the file at minted.Path, the token must enrol one node, and a repeat must be refused.
TEST_F(WalletService, MintedInvitationsEnrolOnce) {
  Minted minted = mint();
  const Invitation& invite = minted.Invite;
  EXPECT_EQ(invite.Version, 1);
  EXPECT_EQ(invite.WalletOrigin, ready.Origin);
  EXPECT_TRUE(tokenShaped(invite.PairingToken)) << invite.PairingToken;
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  // The clock is read after minting, so the time left can only have shrunk by then. An invitation
  // minted for 300 000 ms and checked 200 ms later has 299 800 ms left, which passes both bounds;
  // the lower bound leaves a slow machine almost a minute.
  EXPECT_GT(invite.ExpiresAt, now.count() + 240'000);
  EXPECT_LE(invite.ExpiresAt, now.count() + 300'000);
  auto file = json::decode<Invitation>(readText(minted.Path));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->PairingToken, invite.PairingToken);
  EXPECT_EQ(file->ExpiresAt, invite.ExpiresAt);

  auto enrolled = enroll(invite.PairingToken, "bench node");
  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value. The same pattern is used throughout.
  ASSERT_TRUE(enrolled) << enrolled.error().text();
  EXPECT_EQ(enrolled->NodeID.size(), 24u);
  EXPECT_TRUE(lowerHex(enrolled->NodeID)) << enrolled->NodeID;
  EXPECT_TRUE(tokenShaped(enrolled->Token)) << enrolled->Token;
  EXPECT_EQ(enrolled->NodeLabel, "bench node");
  EXPECT_EQ(enrolled->Manifest.GenesisHash, kGenesis);
  EXPECT_EQ(enrolled->Manifest.ControlURL, ready.Origin + "/api/wallet/nodes/control");

  // A spent token and an unknown one get the same 403 text, so the answer does not tell a caller
  // which of the two it sent.
  auto again = enroll(invite.PairingToken);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "companion request rejected (HTTP 403)");
  // This token has 29 characters and no whitespace, so it meets the length and character rules and
  // is refused for being unknown, not for its shape.
  auto unknown = enroll("never-minted-token-0123456789");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "companion request rejected (HTTP 403)");

  // Two enrolments never share a node id or a token.
  auto second = enroll(mint().Invite.PairingToken);
  ASSERT_TRUE(second);
  EXPECT_NE(second->NodeID, enrolled->NodeID);
  EXPECT_NE(second->Token, enrolled->Token);
}

// The command runs as a process of its own and is told only the state directory, yet the
// invitation it writes must name the running service's origin and be accepted there.
TEST_F(WalletService, TheInviteCommandMintsForTheRunningService) {
  std::filesystem::path fresh = directory.path() / "fresh.json";
  std::filesystem::path stale = directory.path() / "stale.json";
  auto log = directory.path() / "invite.log";
  ASSERT_EQ(testsupport::runProgram(KORVA_WALLET_DEV, {"invite", "--state-dir", stateDir.string(), "--out", fresh.string()}, 30s, log), 0);
  // A lifetime of -1 second mints an invitation that is already over, so expiry can be tested
  // without waiting. The command still exits with 0; the refusal comes later, when the token is
  // used to enrol.
  ASSERT_EQ(testsupport::runProgram(KORVA_WALLET_DEV, {"invite", "--state-dir", stateDir.string(), "--out", stale.string(),
                                                       "--lifetime-seconds", "-1"}, 30s, log), 0);
  auto freshInvite = json::decode<Invitation>(readText(fresh));
  auto staleInvite = json::decode<Invitation>(readText(stale));
  ASSERT_TRUE(freshInvite && staleInvite);
  EXPECT_EQ(freshInvite->WalletOrigin, ready.Origin);
  EXPECT_TRUE(enroll(freshInvite->PairingToken));
  auto expired = enroll(staleInvite->PairingToken);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().text(), "companion request rejected (HTTP 403)");
}

// The empty third argument of call is the bearer token, so the manifest is fetched without one.
// The values are then checked one by one, and once more through the validate function.
TEST_F(WalletService, ServesTheManifestWithoutAuthentication) {
  Manifest manifest;
  auto status = call("GET", ready.Origin + "/api/wallet/nodes/manifest", "", net::none, manifest);
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(manifest.Version, 1);
  EXPECT_EQ(manifest.ChainID, 3133707u);
  EXPECT_EQ(manifest.GenesisHash, kGenesis);
  EXPECT_EQ(manifest.GasLimit, 10'000'000u);
  EXPECT_EQ(manifest.ProtocolID, "/korva-capped/3133707/1.0.0");
  EXPECT_EQ(manifest.BootstrapPeerID, "12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR");
  EXPECT_EQ(manifest.LeaderPublicKey.size(), 64u);
  EXPECT_TRUE(lowerHex(manifest.LeaderPublicKey));
  // 42 characters are the 0x prefix and 40 more. Only the length and the prefix are checked here,
  // not the digits.
  EXPECT_EQ(manifest.CoinbaseAddress.size(), 42u);
  EXPECT_TRUE(manifest.CoinbaseAddress.starts_with("0x"));
  EXPECT_GE(manifest.Rendezvous.size(), 20u);
  EXPECT_LE(manifest.Rendezvous.size(), 100u);
  EXPECT_EQ(manifest.Rendezvous.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos);
  // Cutting off the scheme leaves the host and any port, so that the relay URL can be expected at
  // the same place under wss.
  std::string host = ready.Origin.substr(std::string("https://").size());
  EXPECT_EQ(manifest.RelayURL, "wss://" + host + "/api/wallet/nodes/relay");
  EXPECT_EQ(manifest.TelemetryURL, ready.Origin + "/api/wallet/nodes/heartbeat");
  EXPECT_EQ(manifest.ControlURL, ready.Origin + "/api/wallet/nodes/control");
  EXPECT_FALSE(manifest.Replay);
  const Settings settings{ready.Origin, kGenesis};
  auto valid = validate(manifest, settings);
  EXPECT_TRUE(valid) << valid.error().text();

  // An operator adds a replay policy; companions then fetch the upgraded manifest and may adopt it.
  Manifest withReplay = manifest;
  // The replay policy is the single difference from the manifest just fetched. Comparing the whole
  // struct after the PUT therefore shows both that the policy arrived and that no other field
  // moved.
  withReplay.Replay = ReplayManifest{.Version = 1, .PagedSync = true, .MaxReplayPins = 512, .MaxReplayBytes = 8'388'608};
  ASSERT_TRUE(call("PUT", ready.AdminUrl + "/admin/manifest", "", withReplay, net::none));
  Manifest upgraded;
  ASSERT_TRUE(call("GET", ready.Origin + "/api/wallet/nodes/manifest", "", net::none, upgraded));
  EXPECT_EQ(upgraded, withReplay);
  // The order of arguments matters: the manifest already held comes first, the newly fetched one
  // second. Going from no replay policy to this one must be allowed.
  auto allowed = verifyManifestUpgrade(manifest, upgraded, settings);
  EXPECT_TRUE(allowed) << allowed.error().text();
}

TEST_F(WalletService, ControlNeedsTheNodesBearerToken) {
  auto enrolled = enroll(mint().Invite.PairingToken);
  ASSERT_TRUE(enrolled);
  std::string control = ready.Origin + "/api/wallet/nodes/control";
  // No token, a well-formed but unknown token, and the node's own id. The last one shows that
  // knowing a node id does not grant control of the node.
  for (std::string token : {std::string(), std::string("wrong-token-0123456789abcdef"), enrolled->NodeID}) {
    SCOPED_TRACE(token);
    Control answer;
    auto status = call("GET", control, token, net::none, answer);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), "companion request rejected (HTTP 401)");
    // These refused requests ask for "running". The first authorised read below still finds
    // "stopped", so a 401 also means that nothing was changed.
    EXPECT_EQ(call("POST", control, token, DesiredState{"running"}, net::none).error().text(),
              "companion request rejected (HTTP 401)");
  }

  Control answer;
  ASSERT_TRUE(call("GET", control, enrolled->Token, net::none, answer));
  EXPECT_EQ(answer.DesiredState, "stopped");
  EXPECT_FALSE(answer.RewardChallenge);

  ASSERT_TRUE(call("POST", control, enrolled->Token, DesiredState{"running"}, net::none));
  ASSERT_TRUE(call("GET", control, enrolled->Token, net::none, answer));
  EXPECT_EQ(answer.DesiredState, "running");
  // The node's own endpoint compares the state exactly: "running" was accepted just above, while
  // "Running" is a bad request even with the right token.
  EXPECT_EQ(call("POST", control, enrolled->Token, DesiredState{"Running"}, net::none).error().text(),
            "companion request rejected (HTTP 400)");

  // The operator may set any text, so that a companion's refusal of strange states can be tested.
  ASSERT_TRUE(call("PUT", ready.AdminUrl + "/admin/nodes/" + enrolled->NodeID + "/desired-state", "",
                   DesiredState{"Running"}, net::none));
  ASSERT_TRUE(call("GET", control, enrolled->Token, net::none, answer));
  EXPECT_EQ(answer.DesiredState, "Running");

  // The path takes "latest" in place of a node id. This test enrolled a single node, so that is
  // the one revoked, and the token that worked a moment ago must now get a 401.
  ASSERT_TRUE(call("POST", ready.AdminUrl + "/admin/nodes/latest/revoke", "", net::none, net::none));
  EXPECT_EQ(call("GET", control, enrolled->Token, net::none, answer).error().text(),
            "companion request rejected (HTTP 401)");
}

// Each request goes out without a token or a body, so the table also fixes the order of the
// checks. DELETE on control gives 405 and not 401, so the method is judged before the token; POST
// to enroll gets as far as the body and fails there with 400.
TEST_F(WalletService, AnswersUnknownPathsAndWrongMethods) {
  struct Case {
    std::string method;
    std::string path;
    std::string want;
  };
  std::vector<Case> cases{
      {"GET", "/api/wallet/nodes/unknown", "companion request rejected (HTTP 404)"},
      {"GET", "/", "companion request rejected (HTTP 404)"},
      {"GET", "/api/wallet/nodes/enroll", "companion request rejected (HTTP 405)"},
      {"POST", "/api/wallet/nodes/manifest", "companion request rejected (HTTP 405)"},
      {"DELETE", "/api/wallet/nodes/control", "companion request rejected (HTTP 405)"},
      {"GET", "/api/wallet/nodes/heartbeat", "companion request rejected (HTTP 405)"},
      {"POST", "/api/wallet/nodes/enroll", "companion request rejected (HTTP 400)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto status = call(c.method, ready.Origin + c.path, "", net::none, net::none);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), c.want);
  }
}

// Follows a reward challenge all the way round: a heartbeat reports a head, the service builds a
// challenge from it, the node finds it in its control answer, signs it, and returns the proof in a
// later heartbeat.
TEST_F(WalletService, RecordsHeartbeatsAndChecksRewardProofs) {
  auto enrolled = enroll(mint().Invite.PairingToken);
  ASSERT_TRUE(enrolled);
  std::string heartbeat = ready.Origin + "/api/wallet/nodes/heartbeat";
  std::string headHash = "0x" + std::string(64, 'c');
  ASSERT_TRUE(call("POST", heartbeat, enrolled->Token, Report{.Phase = "ready", .HeadNumber = "42", .HeadHash = headHash},
                   net::none));
  // A heartbeat without a token is refused and must not be stored; the count of three reports
  // further down relies on that.
  EXPECT_EQ(call("POST", heartbeat, "", Report{.Phase = "ready"}, net::none).error().text(),
            "companion request rejected (HTTP 401)");

  // A challenge composed by the service from the head the node just reported.
  Challenge composed;
  ASSERT_TRUE(call("POST", ready.AdminUrl + "/admin/nodes/latest/reward-challenge", "", net::none, composed));
  Control answer;
  ASSERT_TRUE(call("GET", ready.Origin + "/api/wallet/nodes/control", enrolled->Token, net::none, answer));
  // The challenge is optional in the control answer, so its presence is asserted before it is
  // dereferenced on the next line.
  ASSERT_TRUE(answer.RewardChallenge);
  const Challenge& challenge = *answer.RewardChallenge;
  EXPECT_EQ(challenge.ChallengeID, composed.ChallengeID);
  EXPECT_EQ(challenge.SignatureScheme, "libp2p-ed25519-sha256");
  // The line breaks on both sides make the search match whole lines. Without the closing one,
  // "Head number: 42" would also be found in "Head number: 420".
  EXPECT_NE(challenge.Message.find("\nNode ID: " + enrolled->NodeID + "\n"), std::string::npos);
  EXPECT_NE(challenge.Message.find("\nHead number: 42\nHead hash: " + headHash + "\n"), std::string::npos);
  EXPECT_NE(challenge.Message.find("\nExpires at: " + std::to_string(challenge.ExpiresAt) + "\n"), std::string::npos);

  Proof good = sign(challenge);
  Proof forged = good;
  // Changes exactly one character whatever it was: a '0' becomes '1', anything else becomes '0'.
  // The length stays the same, so the proof still looks like a signature and fails only when it is
  // verified.
  forged.Signature[2] = forged.Signature[2] == '0' ? '1' : '0';
  // Both heartbeats must succeed, the forged one too. A bad proof does not reject the report; the
  // verdict is recorded beside it.
  for (const Proof& proof : {good, forged}) {
    ASSERT_TRUE(call("POST", heartbeat, enrolled->Token,
                     Report{.Phase = "ready", .HeadNumber = "42", .HeadHash = headHash, .RewardProof = proof}, net::none));
  }

  std::vector<StoredReport> reports;
  ASSERT_TRUE(call("GET", ready.AdminUrl + "/admin/reports", "", net::none, reports));
  // One plain heartbeat plus the good and the forged proof make three, listed in the order they
  // were sent. The indexes below depend on that order.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].NodeID, enrolled->NodeID);
  EXPECT_EQ(reports[0].Body.HeadNumber, "42");
  EXPECT_FALSE(reports[0].RewardProofValid);
  EXPECT_EQ(reports[1].RewardProofValid, true);
  EXPECT_EQ(reports[2].RewardProofValid, false);

  // The same reports, one JSON line each, for whoever reads the state directory.
  std::istringstream lines(readText(stateDir / "reports.jsonl"));
  std::vector<StoredReport> fromFile;
  for (std::string line; std::getline(lines, line);) {
    auto decoded = json::decode<StoredReport>(line);
    ASSERT_TRUE(decoded) << line;
    fromFile.push_back(*decoded);
  }
  ASSERT_EQ(fromFile.size(), 3u);
  // Entry 1 is the heartbeat with the good proof, so the file must keep the signature itself and
  // not just the verdict.
  EXPECT_EQ(fromFile[1].Body.RewardProof->Signature, good.Signature);
}

TEST_F(WalletService, InjectedFailuresReachTheCompanion) {
  auto enrolled = enroll(mint().Invite.PairingToken);
  ASSERT_TRUE(enrolled);
  std::string faults = ready.AdminUrl + "/admin/faults";
  // The map goes from an endpoint name to the HTTP status it should answer with. The node is
  // already enrolled and sends its valid token, so the 503 comes from the injected fault.
  std::map<std::string, int> failing{{"heartbeat", 503}};
  ASSERT_TRUE(call("PUT", faults, "", failing, net::none));
  std::string heartbeat = ready.Origin + "/api/wallet/nodes/heartbeat";
  EXPECT_EQ(call("POST", heartbeat, enrolled->Token, Report{.Phase = "ready"}, net::none).error().text(),
            "companion request rejected (HTTP 503)");
  // A status of 0 switches the fault off, after which the very same heartbeat must pass.
  failing["heartbeat"] = 0;
  ASSERT_TRUE(call("PUT", faults, "", failing, net::none));
  EXPECT_TRUE(call("POST", heartbeat, enrolled->Token, Report{.Phase = "ready"}, net::none));
}

}  // namespace
}  // namespace korva::nettest
