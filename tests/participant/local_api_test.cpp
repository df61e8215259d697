// The local API and readiness against a real HTTP server on 127.0.0.1.
#include "participant/local_api.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "crypto/keccak.hpp"
#include "encoding/hex.hpp"
#include "json/writer.hpp"
#include "participant/manifests.hpp"
#include "participant/monetary_readiness.hpp"
#include "participant/readiness.hpp"
#include "support/environment.hpp"
#include "support/https_server.hpp"

namespace korva::participant {
namespace {

using testsupport::Reply;
using testsupport::SeenRequest;

// A fixed value, so that the whole Authorization header can be compared with a literal. Changing
// it means encoding that literal again.
const std::string kPassword = std::string(32, 'p') + "-local";

// Pairs a plain HTTP server with a client pointed at it. Tests script the server through a
// handler, call the client and then read back from the server what was really sent.
class LocalApiTest : public ::testing::Test {
 protected:
  // Replaces both the server and the client, so a second call in the same test starts with an
  // empty request list and no connections. References returned by earlier calls dangle from then
  // on. The start is checked with EXPECT_TRUE because the ASSERT_ macros return void and cannot be
  // used in a function that returns a value.
  LocalApi& serve(testsupport::Handler handler) {
    auto started = testsupport::HttpsServer::startPlain(std::move(handler));
    EXPECT_TRUE(started) << started.error().text();
    server = std::move(*started);
    api = std::make_unique<LocalApi>(server->origin(), kPassword);
    return *api;
  }

  std::unique_ptr<testsupport::HttpsServer> server;
  // Declared after the server and so destroyed before it: the client goes first, while its peer
  // still exists.
  std::unique_ptr<LocalApi> api;
};

// A JSON text of exactly `size` bytes that decodes as a node status.
std::string statusOfSize(std::size_t size) {
  // The head takes 18 bytes and the tail 2, so 65,536 bytes need 65,516 times 'v'. `size` must be
  // at least 20, because the subtraction is unsigned and would wrap around below that.
  const std::string head = R"({"versionString":")";
  const std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'v') + tail;
}

TEST_F(LocalApiTest, ReadsTheStatusWithBasicAuthenticationAndAJsonContentType) {
  LocalApi& local = serve([](const SeenRequest&) {
    // The head number is text while the other figures are JSON numbers. The member "unknown" shows
    // that names the client does not know are skipped and do not fail the read.
    return Reply::json(R"({"chainId":3133707,"headNumber":"12","peerCount":2,"processMemoryBytes":1048576,"unknown":[]})");
  });
  NodeStatus status;
  ASSERT_TRUE(local.local(Context::background(), "GET", kNodeStatusPath, net::none, status));
  // Compares the whole struct, so members missing from the answer, such as the genesis hash, must
  // have kept their defaults.
  EXPECT_EQ(status, (NodeStatus{.ChainID = 3133707, .HeadNumber = "12", .PeerCount = 2, .ProcessMemoryBytes = 1048576}));

  const auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/node-status");
  // base64("korva-vesk-local:" + kPassword)
  EXPECT_EQ(seen[0].header("Authorization"),
            "Basic a29ydmEtdmVzay1sb2NhbDpwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcC1sb2NhbA==");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].count("Content-Type"), 1U);
  EXPECT_TRUE(seen[0].body.empty());
  // A GET without a body may leave Content-Length out or send "0"; both pass.
  EXPECT_FALSE(seen[0].header("Content-Length").has_value() && seen[0].header("Content-Length") != "0");
}

TEST_F(LocalApiTest, SendsNothingUnlessTheParticipantAloneListens) {
  struct Case {
    const char* name;
    platform::Listener listener;
    std::string_view want;  // empty: answered
  };
  const Case cases[] = {
      {"the participant", platform::Listener::participant, ""},
      {"nobody yet", platform::Listener::none, kStartingOrSyncing},
      {"someone else", platform::Listener::other, kApiPortTaken},
  };
  // One server serves all the cases, and the client that serve returns is not used: each case
  // builds its own with a listener callback.
  serve([](const SeenRequest&) { return Reply::json(R"({"chainId":3133707})"); });
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    int asked = 0;
    LocalApi checked(server->origin(), kPassword, [&] {
      ++asked;
      return test.listener;
    });
    // Requests pile up over the cases, so each one compares with the count at its start.
    const std::size_t before = server->requests().size();
    NodeStatus status;
    const Status read = checked.local(Context::background(), "GET", kNodeStatusPath, net::none, status);
    auto rpc = checked.rpc(Context::background(), "eth_getCode", {});
    EXPECT_EQ(asked, 2);  // before each exchange
    if (test.want.empty()) {
      EXPECT_TRUE(read);
      EXPECT_EQ(server->requests().size(), before + 2);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), test.want);
      ASSERT_FALSE(rpc);
      EXPECT_EQ(rpc.error(), test.want);
      // Every request carries the password. When another process holds the port, the refusal must
      // therefore come before anything is sent, and the unchanged count shows that it does.
      EXPECT_EQ(server->requests().size(), before);
    }
  }
}

TEST_F(LocalApiTest, NamesEachFailureOfTheExchange) {
  struct Case {
    const char* name;
    Reply reply;
    std::string_view want;
  };
  // The body limit includes 65,536 bytes; one more fails although the JSON is valid. A bad status
  // code counts before the body is looked at, and 204 is no success either. The two errors split
  // by how far the exchange got: no answer in time, or a redirect, which is not followed, reads as
  // kStartingOrSyncing, while an answer that began but cannot be used reads as kStateUnavailable.
  // The trickled body has 21 bytes, so it goes out in five pieces, and the four pauses of 600 ms
  // between them already take 2.4 s.
  const Case cases[] = {
      {"65,536 bytes", Reply::json(statusOfSize(65536)), ""},
      {"65,537 bytes", Reply::json(statusOfSize(65537)), kStateUnavailable},
      {"500 with a JSON body", Reply::json(R"({"chainId":3133707})", 500), kStateUnavailable},
      {"401", Reply::json("{}", 401), kStateUnavailable},
      {"204", Reply{.status = 204}, kStateUnavailable},
      {"redirect", Reply{.status = 302, .headers = {{"Location", "/elsewhere"}}}, kStartingOrSyncing},
      {"answer after 3 s", Reply{.body = "{}", .delay = std::chrono::seconds(3)}, kStartingOrSyncing},
      {"body still arriving after 2 s",
       Reply{.body = R"({"versionString":"x"})", .trickleBytes = 5, .tricklePause = std::chrono::milliseconds(600)},
       kStateUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler owns a copy of the reply, because the server belongs to the fixture and outlives
    // the table of cases.
    LocalApi& local = serve([reply = c.reply](const SeenRequest&) { return reply; });
    NodeStatus status;
    const Status read = local.local(Context::background(), "GET", kNodeStatusPath, net::none, status);
    if (c.want.empty()) {
      EXPECT_TRUE(read) << read.error().text();
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.want);
    }
  }
}

TEST_F(LocalApiTest, AnswersOfTheWrongShapeFailToDecode) {
  // Each body arrives with a good status and well under the size limit, so only decoding can fail.
  // The first and third have the wrong JSON type for a known member, and the last has a second
  // value after a complete one.
  for (const std::string body : {R"({"chainId":"3133707"})", "not json", R"({"headNumber":12})", "{} {}"}) {
    SCOPED_TRACE(body);
    LocalApi& local = serve([body](const SeenRequest&) { return Reply::json(body); });
    NodeStatus status;
    const Status read = local.local(Context::background(), "GET", kNodeStatusPath, net::none, status);
    ASSERT_FALSE(read);
    // The decoder's own error has to come through. Either of the two general texts would hide that
    // something did answer, but in a form the client cannot read.
    EXPECT_NE(read.error(), kStateUnavailable);
    EXPECT_NE(read.error(), kStartingOrSyncing);
  }
}

TEST_F(LocalApiTest, NobodyListening) {
  auto port = [] {
    auto started = testsupport::HttpsServer::startPlain([](const SeenRequest&) { return Reply{}; });
    return (*started)->port();
  }();  // the server is gone again: its port refuses connections
  // Built without a listener callback, so the client really tries to connect, and the refused
  // connection itself has to give the error.
  LocalApi local(apiBase(port), kPassword);
  NodeStatus status;
  const Status read = local.local(Context::background(), "GET", kNodeStatusPath, net::none, status);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), kStartingOrSyncing);
}

TEST_F(LocalApiTest, RpcSendsTheEnvelopeAndReadsResultAndError) {
  struct Case {
    const char* name;
    std::string answer;
    std::string want;  // the result text, or the error text after "error: "
  };
  // Any "error" other than null fails the call, even `false`, and it wins over a result that is
  // also present. The caller gets kReadFailed and nothing of the code or message in the answer. A
  // missing or null result is no error and reads as an empty string, so callers have to treat
  // empty as "no value".
  const Case cases[] = {
      {"result and null error", R"({"jsonrpc":"2.0","id":1,"result":"0x","error":null})", "0x"},
      {"result only", R"({"jsonrpc":"2.0","id":1,"result":"0x6080"})", "0x6080"},
      {"neither", R"({"jsonrpc":"2.0","id":1})", ""},
      {"null result", R"({"jsonrpc":"2.0","id":1,"result":null})", ""},
      {"result and error", R"({"result":"0x6080","error":{"code":-32000,"message":"x"}})",
       std::string("error: ") + std::string(kReadFailed)},
      {"error only", R"({"error":{"code":-32601}})", std::string("error: ") + std::string(kReadFailed)},
      {"error as text", R"({"error":"boom"})", std::string("error: ") + std::string(kReadFailed)},
      {"error false", R"({"result":"0x1","error":false})", std::string("error: ") + std::string(kReadFailed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalApi& local = serve([answer = c.answer](const SeenRequest&) { return Reply::json(answer); });
    auto result = local.rpc(Context::background(), "eth_getCode", {"0x5FbDB2315678afecb367f032d93F642f64180aa3", "latest"});
    if (c.want.starts_with("error: ")) {
      ASSERT_FALSE(result);
      // Skips the seven characters of "error: ", which mark a wanted failure in the table.
      EXPECT_EQ(result.error(), c.want.substr(7));
    } else {
      ASSERT_TRUE(result) << result.error().text();
      EXPECT_EQ(*result, c.want);
    }
    const auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/eth/rpc");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].body,
              R"({"jsonrpc":"2.0","id":1,"method":"eth_getCode","params":["0x5FbDB2315678afecb367f032d93F642f64180aa3","latest"]})");
  }

  // Without an "error" member the call itself went well, but the result is an object where text is
  // expected. That is a decoding error, distinct from kReadFailed.
  LocalApi& local = serve([](const SeenRequest&) { return Reply::json(R"({"result":{"code":"0x"}})"); });
  auto result = local.rpc(Context::background(), "eth_getCode", {});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error(), kReadFailed);
  // An empty parameter list is still sent as [], not left out.
  EXPECT_EQ(server->requests().at(0).body, R"({"jsonrpc":"2.0","id":1,"method":"eth_getCode","params":[]})");
}

TEST_F(LocalApiTest, ReusesItsConnection) {
  LocalApi& local = serve([](const SeenRequest&) { return Reply::json(R"({"peerCount":1})"); });
  for (int i = 0; i < 3; ++i) {
    NodeStatus status;
    ASSERT_TRUE(local.local(Context::background(), "GET", kNodeStatusPath, net::none, status));
  }
  // A client that connected anew for each read would show 3 here.
  EXPECT_EQ(server->connections(), 1U);
}

// A participant scripted by method: what /node-status says (per read) and what each RPC answers.
struct Script {
  std::vector<std::string> statuses;  // the last one repeats
  // This and the next two hold complete JSON-RPC answers as raw text, so a case can send an error,
  // a bad prefix or a wrong version without any help from a writer.
  std::string monetary;
  std::string code;
  std::string storage;
};

// Has to mirror the decoder's names and types, with HeadNumber as text and the chain id, peer
// count and memory as numbers. Tests compare the status returned by readiness with the struct that
// went in here, so a member left out would break that comparison.
std::string statusJson(const NodeStatus& s) {
  json::Writer w;
  w.beginObject();
  w.key("chainId"), w.number(s.ChainID);
  w.key("genesisHash"), w.string(s.GenesisHash);
  w.key("headNumber"), w.string(s.HeadNumber);
  w.key("headHash"), w.string(s.HeadHash);
  w.key("peerCount"), w.number(s.PeerCount);
  w.key("peerId"), w.string(s.PeerID);
  w.key("processMemoryBytes"), w.number(s.ProcessMemoryBytes);
  w.key("versionString"), w.string(s.VersionString);
  w.endObject();
  return w.take();
}

// Head 5000 lies above the fork's activation pin of 4096, so goodMonetary can report the fork as
// active. Number and default hash must match the "committedHead" given there. Passing another hash
// yields a status that differs only in its head.
NodeStatus goodStatus(std::string head = participanttest::kHeadHash) {
  return {.ChainID = 3133707,
          .GenesisHash = participanttest::kGenesis,
          .HeadNumber = "5000",
          .HeadHash = std::move(head),
          .PeerCount = 1,
          .PeerID = "12D3KooWC4Fb36A1czirzTEawbMgSJaZM6cAAGkAWsvt9b953nnR",
          .ProcessMemoryBytes = 7340032,
          .VersionString = "korva-vesk-preview-1"};
}

// Seven bytes as hex without "0x"; goodScript adds the prefix. The length matters to the cases
// below, which drop one digit or change the last one.
const std::string kCode = "6080604052abcd";
// A full 32-byte word: 62 zeros and "2a" make 64 digits. Unlike kCode, it carries its prefix
// already.
const std::string kStorageValue = "0x" + std::string(62, '0') + "2a";

// The hash is computed from the decoded bytes of kCode, so the two cannot drift apart. The slot is
// written with all its 64 digits, while the request is expected to carry the short form "0x5".
consensus::Manifest probedManifest() {
  consensus::Manifest m = participanttest::forkManifest();
  m.Probe = consensus::Probe{.Address = "0x5FbDB2315678afecb367f032d93F642f64180aa3",
                             .CodeHash = "0x" + encoding::hexEncode(crypto::keccak256(*encoding::hexDecode(kCode))),
                             .StorageSlot = "0x" + std::string(63, '0') + "5",
                             .StorageValue = kStorageValue};
  return m;
}

// Takes the parent hash, balance hash, policy id and collector from the manifest itself, so the
// answer agrees with it by construction. Only a change made by a case can then cause a refusal.
std::string goodMonetary() {
  const consensus::MonetaryManifest fork = *participanttest::forkManifest().MonetaryFork;
  return R"({"jsonrpc":"2.0","id":1,"result":{"version":1,"chainId":3133707,"genesisHash":")" + participanttest::kGenesis +
         R"(","nativeDecimals":6,"committedHead":{"number":5000,"hash":")" + participanttest::kHeadHash +
         R"("},"activation":{"enabled":true,"active":true,"activationPin":4096,"parentHash":")" + fork.ParentHash +
         R"(","balanceHash":")" + fork.BalanceHash + R"(","policyId":")" + fork.PolicyID +
         R"("},"fee":{"kind":"flat","amountUnits":"500000","collector":")" + fork.Collector + R"("}},"error":null})";
}

// Holds a single status, which the handler repeats. The read that ends a readiness check thus sees
// the same head as the one that began it.
Script goodScript() {
  return {.statuses = {statusJson(goodStatus())},
          .monetary = goodMonetary(),
          .code = R"({"result":"0x)" + kCode + R"("})",
          .storage = R"({"result":")" + kStorageValue + R"("})"};
}

testsupport::Handler scripted(Script script) {
  // The count sits behind a shared pointer so that copies of the handler go on counting together;
  // an atomic held by value could not be copied at all.
  auto reads = std::make_shared<std::atomic<std::size_t>>(0);
  return [script = std::move(script), reads](const SeenRequest& request) {
    if (request.target == "/node-status") {
      const std::size_t read = (*reads)++;
      // Stays on the last status: with two of them, reads 0, 1 and 2 get entries 0, 1 and 1. The
      // list must not be empty, because size() - 1 would wrap around and at() would throw.
      return Reply::json(script.statuses.at(std::min(read, script.statuses.size() - 1)));
    }
    // All RPC calls share one path, so the method name in the body decides which answer is sent.
    if (request.body.find("korva_getMonetaryPolicy") != std::string::npos) return Reply::json(script.monetary);
    if (request.body.find("eth_getCode") != std::string::npos) return Reply::json(script.code);
    if (request.body.find("eth_getStorageAt") != std::string::npos) return Reply::json(script.storage);
    return Reply{.status = 404};
  };
}

// What each request asked for: the path, or the RPC method.
std::vector<std::string> asked(const std::vector<SeenRequest>& seen) {
  std::vector<std::string> out;
  for (const SeenRequest& r : seen) {
    if (r.target == "/node-status") {
      out.push_back("status");
    } else {
      // A request that names none of these methods adds nothing to the list, so compare the number
      // of requests as well where an extra one would matter.
      for (const char* method : {"korva_getMonetaryPolicy", "eth_getCode", "eth_getStorageAt"}) {
        if (r.body.find(method) != std::string::npos) out.push_back(method);
      }
    }
  }
  return out;
}

TEST_F(LocalApiTest, ReadinessRunsEveryStepInOrder) {
  LocalApi& local = serve(scripted(goodScript()));
  const Readiness verified = readiness(Context::background(), local, probedManifest());
  EXPECT_TRUE(verified.verdict) << verified.verdict.error().text();
  // Holds because the status survives the trip through statusJson and the client's decoder
  // unchanged.
  EXPECT_EQ(verified.status, goodStatus());
  const auto seen = server->requests();
  // The status is read a second time at the end to notice a head that moved while policy, code and
  // storage were being read. Without that read, the answers could belong to different heads.
  EXPECT_EQ(asked(seen), (std::vector<std::string>{"status", "korva_getMonetaryPolicy", "eth_getCode",
                                                   "eth_getStorageAt", "status"}));
  // Rules out a further request that asked() would have passed over, and guards the indexing
  // below.
  ASSERT_EQ(seen.size(), 5U);
  EXPECT_EQ(seen[1].body, R"({"jsonrpc":"2.0","id":1,"method":"korva_getMonetaryPolicy","params":[]})");
  // The manifest's 64-digit slot goes out without its leading zeros, as "0x5".
  EXPECT_EQ(seen[3].body, R"({"jsonrpc":"2.0","id":1,"method":"eth_getStorageAt","params":[")" +
                              probedManifest().Probe->Address + R"(","0x5","latest"]})");
  EXPECT_EQ(server->connections(), 1U);
}

TEST_F(LocalApiTest, ReadinessStopsAtTheFirstFailureAndKeepsTheFirstStatus) {
  struct Case {
    const char* name;
    // Changes a fresh good script and manifest, so each case differs from a passing run only in
    // what it touches.
    std::function<void(Script&, consensus::Manifest&)> change;
    std::string_view want;
    std::vector<std::string> asked;
  };
  // The full sequence belongs to runs that pass with both fork and probe, and to "head moved",
  // which fails only at the last read. Shorter lists show that nothing is asked after a failure.
  const std::vector<std::string> all = {"status", "korva_getMonetaryPolicy", "eth_getCode", "eth_getStorageAt", "status"};
  const std::vector<std::string> throughCode = {"status", "korva_getMonetaryPolicy", "eth_getCode"};
  // A storage value must have its full width: "0x2a" is the same number as the expected word and
  // is still refused, while upper-case digits are accepted.
  const std::vector<std::string> throughStorage = {"status", "korva_getMonetaryPolicy", "eth_getCode", "eth_getStorageAt"};
  using M = consensus::Manifest;
  // Without a replay policy head 5000 is too high; that case drops the fork too, since a fork
  // needs replay. Without a probe a run ends after the policy, with no second status read. Code is
  // judged by the hash of its bytes, so the case of its digits does not matter, but the prefix
  // must be a lower-case "0x" and 13 digits are no whole bytes. The version case replaces 11
  // characters, the length of "version":1 with its quotes.
  const Case cases[] = {
      {"no peers",
       [](Script& s, M&) { NodeStatus n = goodStatus(); n.PeerCount = 0; s.statuses = {statusJson(n)}; },
       kIdentityOrPeersDiffer, {"status"}},
      {"too high without replay",
       [](Script&, M& m) { m.Replay.reset(), m.MonetaryFork.reset(); }, kHeightExceeds, {"status"}},
      {"no fork: no policy asked", [](Script&, M& m) { m.MonetaryFork.reset(); }, "",
       {"status", "eth_getCode", "eth_getStorageAt", "status"}},
      {"no probe: done after the policy", [](Script&, M& m) { m.Probe.reset(); }, "", {"status", "korva_getMonetaryPolicy"}},
      {"policy of version 2",
       [](Script& s, M&) { s.monetary.replace(s.monetary.find(R"("version":1)"), 11, R"("version":2)"); },
       kMonetaryPolicyNotReplayed, {"status", "korva_getMonetaryPolicy"}},
      {"no code", [](Script& s, M&) { s.code = R"({"result":"0x"})"; }, kCodeNotReplayed, throughCode},
      {"code of odd length", [](Script& s, M&) { s.code = R"({"result":"0x6080604052abc"})"; }, kCodeNotReplayed, throughCode},
      {"code in upper case hex", [](Script& s, M&) { s.code = R"({"result":"0x6080604052ABCD"})"; }, "", all},
      {"code with an upper-case prefix", [](Script& s, M&) { s.code = R"({"result":"0X6080604052abcd"})"; }, kCodeNotReplayed,
       throughCode},
      {"other code", [](Script& s, M&) { s.code = R"({"result":"0x6080604052abce"})"; }, kCodeNotReplayed, throughCode},
      {"code call failed", [](Script& s, M&) { s.code = R"({"error":{"code":-1}})"; }, kCodeNotReplayed, throughCode},
      {"storage in upper case",
       [](Script& s, M&) { s.storage = R"({"result":"0x)" + std::string(62, '0') + R"(2A"})"; }, "", all},
      {"other storage", [](Script& s, M&) { s.storage = R"({"result":"0x2a"})"; }, kStorageNotReplayed, throughStorage},
      {"head moved",
       [](Script& s, M&) { s.statuses.push_back(statusJson(goodStatus("0x" + std::string(64, '9')))); }, kHeadChanged,
       all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script = goodScript();
    consensus::Manifest manifest = probedManifest();
    c.change(script, manifest);
    NodeStatus first;
    // Decoded from the script and not taken from goodStatus, because a case may have changed it.
    // With "head moved" the result must still hold this first status and not the later one that
    // caused the failure.
    ASSERT_TRUE(json::decode(script.statuses.front(), first));
    LocalApi& local = serve(scripted(script));
    const Readiness verified = readiness(Context::background(), local, manifest);
    if (c.want.empty()) {
      EXPECT_TRUE(verified.verdict) << verified.verdict.error().text();
    } else {
      ASSERT_FALSE(verified.verdict);
      EXPECT_EQ(verified.verdict.error(), c.want);
    }
    EXPECT_EQ(verified.status, first);
    EXPECT_EQ(asked(server->requests()), c.asked);
  }
}

TEST_F(LocalApiTest, ReadinessOfAnUnreadableStatusIsZero) {
  // The body alone would decode to a chain id. With status 503 none of it may reach the result, so
  // the status must equal an empty one.
  LocalApi& local = serve([](const SeenRequest&) { return Reply::json(R"({"chainId":3133707})", 503); });
  const Readiness verified = readiness(Context::background(), local, probedManifest());
  ASSERT_FALSE(verified.verdict);
  EXPECT_EQ(verified.verdict.error(), kStateUnavailable);
  EXPECT_EQ(verified.status, NodeStatus{});
}

TEST_F(LocalApiTest, ReadinessEndsWithTheCallersContext) {
  // An interrupt or a desktop "stop" must not wait out up to five exchanges of the time limit each.
  LocalApi& local = serve([](const SeenRequest&) { return Reply::json("{}"); });
  const Context ended = Context::background().withCancel();
  // Cancelled before the call, so there is no race with an exchange under way.
  ended.cancel();
  const Readiness verified = readiness(ended, local, probedManifest());
  EXPECT_FALSE(verified.verdict);
  // Not even the first status is asked for. Only the failure is required above, not a particular
  // error text.
  EXPECT_TRUE(server->requests().empty());
}

}  // namespace
}  // namespace korva::participant
