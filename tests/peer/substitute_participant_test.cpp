// The substitute as the companion meets it: a real process with a configuration file, an environment, a
// key file, a local API and a bootstrap connection, steered through its control file.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>
#include <fstream>
#include <sstream>
#include <thread>

#include "consensus/monetary_fork.hpp"
#include "crypto/keccak.hpp"
#include "encoding/base58.hpp"
#include "encoding/hex.hpp"
#include "participant/peer_contract.hpp"
#include "peer_fixture.hpp"
#include "support/read_text.hpp"

namespace korva::peertest {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;


using testsupport::readText;

// Gives the permission bits alone. lstat does not follow a symbolic link, so a link put in place
// of the file would show its own mode. A missing file gives 0, because the structure starts
// zeroed, and so fails the comparisons with 0700 and 0600.
unsigned modeOf(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// Gives an empty string for a missing member, a member of another type or an answer that is no
// object, so a failed request shows up as a failed comparison and not as an exception.
std::string text(const boost::json::value& value, std::string_view key) {
  const auto* member = value.is_object() ? value.as_object().if_contains(key) : nullptr;
  return member != nullptr && member->is_string() ? std::string(member->as_string()) : std::string();
}

// Gives -1 for whatever is not an integer, including a failed request. Boost.JSON parses an
// integer as int64 when it fits and as uint64 only above that range, hence the two branches.
std::int64_t number(const boost::json::value& value, std::string_view key) {
  const auto* member = value.is_object() ? value.as_object().if_contains(key) : nullptr;
  if (member == nullptr) return -1;
  return member->is_int64() ? member->as_int64() : member->is_uint64() ? static_cast<std::int64_t>(member->as_uint64()) : -1;
}

// The peer id that the stored key names, worked out here from the key file's bytes alone.
std::string peerIdFromKeyFile(const fs::path& home) {
  auto document = boost::json::parse(readText(home / ".korv3" / "korvapk.json"));
  auto decoded = encoding::base58Decode(std::string(document.as_object().at("korva-vesk-participant").as_string()));
  EXPECT_TRUE(decoded);
  const Bytes& key = *decoded;
  EXPECT_EQ(key.size(), 4u + 64u);
  EXPECT_EQ(Bytes(key.begin(), key.begin() + 4), (Bytes{0x08, 0x01, 0x12, 0x40}));
  // The decoded key is 68 bytes: a prefix of 4, the seed at 4 to 35 and the public half at 36 to
  // 67. Only the seed goes in here, so the public key that comes out is independent of the stored
  // half it is compared with.
  EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.data() + 4, 32);
  std::uint8_t publicKey[32];
  std::size_t size = sizeof publicKey;
  EVP_PKEY_get_raw_public_key(pkey, publicKey, &size);
  EVP_PKEY_free(pkey);
  EXPECT_TRUE(std::equal(publicKey, publicKey + 32, key.begin() + 36)) << "the stored public half is the seed's";
  // Six fixed bytes and the 32 of the public key make the 38 that are encoded as the peer id.
  Bytes multihash{0x00, 0x24, 0x08, 0x01, 0x12, 0x20};
  multihash.insert(multihash.end(), publicKey, publicKey + 32);
  return encoding::base58Encode(multihash);
}

// 66 characters are the prefix and 64 digits for 32 bytes. The search starts at 2 because the x of
// the prefix is not in the set, and an upper-case digit is refused.
bool lowerHash(const std::string& text) {
  return text.size() == 66 && text.starts_with("0x") && text.find_first_not_of("0123456789abcdef", 2) == std::string::npos;
}

TEST(SubstituteParticipant, ServesItsStatusToTheHolderOfTheApiPassword) {
  PeerProcess peer;
  peer.start();
  ASSERT_TRUE(peer.awaitApi());

  boost::json::value status = peer.status();
  EXPECT_EQ(number(status, "chainId"), 3133707);
  EXPECT_EQ(text(status, "genesisHash"), kGenesis);
  EXPECT_EQ(text(status, "versionString"), "korva-vesk-preview-1");
  EXPECT_TRUE(lowerHash(text(status, "headHash")));
  EXPECT_EQ(number(status, "peerCount"), 0) << "nobody answers at its bootstrap address";
  // More than 1 MiB; a missing member would read as -1 and fail here too.
  EXPECT_GT(number(status, "processMemoryBytes"), 1 << 20);
  EXPECT_EQ(text(status, "peerId"), peerIdFromKeyFile(peer.home()));
  EXPECT_EQ(modeOf(peer.home() / ".korv3"), 0700u);
  EXPECT_EQ(modeOf(peer.home() / ".korv3" / "korvapk.json"), 0600u);

  // A missing password and a wrong one are both refused. The requests after them separate the
  // other refusals: with the right password, a GET of the RPC path is 405 and an unknown path 404.
  EXPECT_EQ(peer.get("/node-status", std::nullopt).status, 401);
  EXPECT_EQ(peer.get("/node-status", kPassword + "x").status, 401);
  EXPECT_EQ(peer.post("/eth/rpc", "{}", std::nullopt).status, 401);
  EXPECT_EQ(peer.get("/eth/rpc").status, 405);
  EXPECT_EQ(peer.get("/status").status, 404);

  // The same key, and so the same peer, after a restart.
  const std::string id = text(status, "peerId");
  // The second start uses the same home and the same API port, so the first process must be gone
  // before it.
  peer.process().stop(1s);
  peer.start();
  // Waits for 200 and not just for any answer, because the peer id is read from the body next.
  ASSERT_TRUE(eventually([&] { return peer.get("/node-status").status == 200; }));
  EXPECT_EQ(text(peer.status(), "peerId"), id);
}

// Exit status 2 stands for a command line that is refused, 1 for a configuration or stored key
// that is. Cases with arguments run the program directly; the others go through the fixture, whose
// valid configuration the case has spoiled first.
TEST(SubstituteParticipant, RefusesToStartWithoutWhatItNeeds) {
  struct Case {
    std::string name;
    std::function<void(const PeerProcess&)> spoil;
    std::vector<std::string> arguments;  // empty: the usual command line
    int want;
  };
  const Case cases[] = {
      {"unknown flag", [](const PeerProcess&) {}, {"-id", "korva-vesk-participant", "-f", "x", "-verbose", "1"}, 2},
      {"no -f", [](const PeerProcess&) {}, {"-id", "korva-vesk-participant"}, 2},
      {"bootstrap address of another form", [](const PeerProcess&) {}, {"-id", "a", "-f", "x", "-bootstrap_nodes", "/dns4/x/tcp/1"}, 2},
      {"bootstrap host not an address", [](const PeerProcess&) {},
       {"-id", "a", "-f", "x", "-bootstrap_nodes", "/ip4/localhost/tcp/1/p2p/12D3KooW"}, 2},
      {"configuration without an API port",
       [](const PeerProcess& p) { std::ofstream(p.home() / "participant.yml") << R"({"evm": {"chainid": 1, "expectedgenesis": "0x1"}, "peer": {}})"; },
       {},
       1},
      {"configuration not JSON", [](const PeerProcess& p) { std::ofstream(p.home() / "participant.yml") << "peer:\n  apiport: 1"; }, {}, 1},
      {"stored key not Ed25519",
       [](const PeerProcess& p) {
         fs::create_directory(p.home() / ".korv3");
         std::ofstream(p.home() / ".korv3" / "korvapk.json") << R"({"korva-vesk-participant": "3yZe7d"})";
         // Mode 0600 is what the participant gives its own key file, so here it is the content
         // that differs.
         fs::permissions(p.home() / ".korv3" / "korvapk.json", fs::perms::owner_read | fs::perms::owner_write,
                         fs::perm_options::replace);
       },
       {},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeerProcess peer;
    // The constructor has already written a good participant.yml, so a case that writes its own
    // replaces it, and this must happen before start.
    c.spoil(peer);
    if (c.arguments.empty()) {
      peer.start();
      EXPECT_EQ(peer.process().wait(20s), c.want) << readText(peer.outputFile());
    } else {
      auto status = testsupport::runProgram(SUBSTITUTE_PARTICIPANT_BIN, c.arguments, 20s);
      ASSERT_TRUE(status);
      EXPECT_EQ(*status, c.want);
    }
  }
  // A key it cannot use is never replaced by a fresh one.
  PeerProcess peer;
  // Index 6 is the stored key that is not Ed25519, the last case; a case inserted before it would
  // shift the index.
  cases[6].spoil(peer);
  peer.start();
  // The file is compared only after the process has ended, when it can no longer write to it.
  peer.process().wait(20s);
  EXPECT_EQ(readText(peer.home() / ".korv3" / "korvapk.json"), R"({"korva-vesk-participant": "3yZe7d"})");
}

TEST(SubstituteParticipant, HeadAdvancesOnItsOwnUpToItsLimit) {
  PeerProcess peer;
  // With a minute between blocks the head is still at 0 when it is first read, however long the
  // start takes within that minute.
  peer.control(R"({"blockTimeMs": 60000, "headLimit": 5})");
  peer.start();
  ASSERT_TRUE(peer.awaitApi());
  EXPECT_EQ(text(peer.status(), "headNumber"), "0");
  peer.control(R"({"blockTimeMs": 100, "headLimit": 5})");
  ASSERT_TRUE(eventually([&] { return text(peer.status(), "headNumber") == "5"; }));
  // The substitute moves its chain on to the moment each answer is served. An answer asked for three
  // block times after the head was seen at its limit is past the time of a sixth block, however slowly
  // this machine runs: it shows the limit, not a late answer, holding the head.
  std::this_thread::sleep_for(300ms);
  boost::json::value status = peer.status();
  EXPECT_EQ(text(status, "headNumber"), "5");
  std::string five = text(status, "headHash");

  // Raising the limit from 5 to 9 lets the same chain go on, and the head's hash has to change
  // with its number.
  peer.control(R"({"blockTimeMs": 0, "headLimit": 9})");
  ASSERT_TRUE(eventually([&] { return text(peer.status(), "headNumber") == "9"; }));
  EXPECT_NE(text(peer.status(), "headHash"), five);
  // The limit is now below the head, which stands at 9. The control file is read at every request,
  // so a single answer is enough to show that the head stays.
  peer.control(R"({"blockTimeMs": 0, "headLimit": 5})");
  EXPECT_EQ(text(peer.status(), "headNumber"), "9") << "a head never moves back";
}

TEST(SubstituteParticipant, HoldsTheBuiltInContract) {
  PeerProcess peer;
  peer.start();
  ASSERT_TRUE(peer.awaitApi());
  std::string address(peer::kContractAddress);

  boost::json::value code = peer.rpc("eth_getCode", {address, "latest"});
  EXPECT_EQ(text(code, "result"), peer::kContractCode);
  EXPECT_FALSE(code.as_object().contains("error"));
  // The code hash is taken over the decoded bytes, not over the hex text, so the 0x goes first.
  auto bytes = encoding::hexDecode(std::string(peer::kContractCode.substr(2)));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(peer::contractCodeHash(), "0x" + encoding::hexEncode(crypto::keccak256(*bytes)));
  // An address other than the contract's has no code, which is an empty result and not an error.
  EXPECT_EQ(text(peer.rpc("eth_getCode", {"0x" + std::string(40, '1'), "latest"}), "result"), "0x");

  std::string upper = address;
  // Starts at 2 to keep the x of the prefix in lower case; only the digits change, and the lookup
  // has to ignore their case.
  for (std::size_t i = 2; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  EXPECT_EQ(text(peer.rpc("eth_getStorageAt", {upper, "0x1", "latest"}), "result"), peer::kContractValue);
  // The slot is found under the short form 0x1 as well as under the constant, while slot 0x2 reads
  // as 32 zero bytes.
  EXPECT_EQ(text(peer.rpc("eth_getStorageAt", {address, std::string(peer::kContractSlot), "latest"}), "result"),
            peer::kContractValue);
  EXPECT_EQ(text(peer.rpc("eth_getStorageAt", {address, "0x2", "latest"}), "result"), "0x" + std::string(64, '0'));
  boost::json::value unknown = peer.rpc("eth_mining", {});
  EXPECT_TRUE(unknown.as_object().contains("error"));
}

TEST(SubstituteParticipant, ReportsTheMonetaryPolicyOfItsHead) {
  PeerProcess peer(kFork);
  peer.start();
  ASSERT_TRUE(peer.awaitApi());
  // Built from the same constants as the configuration block, so the policy id that the
  // participant reports is compared with one worked out here.
  consensus::MonetaryForkConfiguration fork{true, 20, kParent, kBalance, kCollector};

  struct Case {
    std::string control;
    std::uint64_t head;
    bool active;
  };
  // The pin is 20 and counts as active itself: head 19 is before the fork, head 20 is the first
  // one under it. The last case gets there by its head number alone, without the monetary setting.
  const Case cases[] = {
      {R"({"monetary": "before"})", 19, false},
      {R"({"monetary": "after"})", 20, true},
      {R"({"headNumber": "25"})", 25, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    // Each call replaces the whole control file, so nothing of the case before carries over.
    peer.control(c.control);
    boost::json::value status = peer.status();
    boost::json::value answer = peer.rpc("korva_getMonetaryPolicy", {});
    const auto& policy = answer.as_object().at("result").as_object();
    EXPECT_EQ(text(status, "headNumber"), std::to_string(c.head));
    EXPECT_EQ(policy.at("version").as_int64(), 1);
    EXPECT_EQ(policy.at("committedHead").at("number").to_number<std::uint64_t>(), c.head);
    // The status and the policy come from two requests, and both have to name the same head.
    EXPECT_EQ(policy.at("committedHead").at("hash").as_string(), text(status, "headHash"));
    const auto& activation = policy.at("activation").as_object();
    EXPECT_TRUE(activation.at("enabled").as_bool());
    EXPECT_EQ(activation.at("active").as_bool(), c.active);
    // The pin, the policy id and the two hashes are reported before activation as well; what
    // changes with it is the decimals and the fee.
    EXPECT_EQ(activation.at("activationPin").to_number<std::uint64_t>(), 20u);
    EXPECT_EQ(activation.at("policyId").as_string(), fork.PolicyID());
    EXPECT_EQ(activation.at("parentHash").as_string(), kParent);
    EXPECT_EQ(activation.at("balanceHash").as_string(), kBalance);
    const auto& fee = policy.at("fee").as_object();
    EXPECT_EQ(policy.at("nativeDecimals").as_int64(), c.active ? 6 : 0);
    EXPECT_EQ(fee.at("kind").as_string(), c.active ? "flat" : "legacy-gas");
    // With 6 decimals, 500000 units are 0.5 of the native coin. Before activation the amount and
    // the collector are empty strings.
    EXPECT_EQ(fee.at("amountUnits").as_string(), c.active ? "500000" : "");
    EXPECT_EQ(fee.at("collector").as_string(), c.active ? kCollector : "");
  }

  // The override is merged into the policy: the amount becomes 5000 while the fee's kind stays
  // flat. The error is added beside the result, not in place of it.
  peer.control(R"({"monetary": "after", "monetaryPolicy": {"fee": {"amountUnits": "5000"}}, "monetaryError": {"code": 1}})");
  boost::json::value misreported = peer.rpc("korva_getMonetaryPolicy", {});
  EXPECT_EQ(misreported.at("result").at("fee").at("amountUnits").as_string(), "5000");
  EXPECT_EQ(misreported.at("result").at("fee").at("kind").as_string(), "flat");
  EXPECT_EQ(misreported.at("error").at("code").as_int64(), 1);
}

TEST(SubstituteParticipant, AnswersAsItsControlFileSays) {
  PeerProcess peer;
  peer.start();
  ASSERT_TRUE(peer.awaitApi());
  struct Case {
    std::string control;
    std::function<void(const PeerProcess&)> check;
  };
  // One process serves all the cases in order, so its head carries over from one to the next. The
  // first pair shows that syncing hides the peers: a count of 3 is reported as 0.
  const Case cases[] = {
      {R"({"syncing": true, "peerCount": 3})", [](const PeerProcess& p) { EXPECT_EQ(number(p.status(), "peerCount"), 0); }},
      {R"({"peerCount": 3})", [](const PeerProcess& p) { EXPECT_EQ(number(p.status(), "peerCount"), 3); }},
      {R"({"versionString": "korva-vesk-preview-2"})",
       [](const PeerProcess& p) { EXPECT_EQ(text(p.status(), "versionString"), "korva-vesk-preview-2"); }},
      {R"({"chainId": 1, "genesisHash": "0xabc"})",
       [](const PeerProcess& p) {
         EXPECT_EQ(number(p.status(), "chainId"), 1);
         EXPECT_EQ(text(p.status(), "genesisHash"), "0xabc");
       }},
      {R"({"headNumber": "0x10", "headHash": "0xABC"})",
       [](const PeerProcess& p) {
         // Given values are served as they were written: neither the hex number nor the upper-case
         // digits are normalised.
         EXPECT_EQ(text(p.status(), "headNumber"), "0x10");
         EXPECT_EQ(text(p.status(), "headHash"), "0xABC");
       }},
      {R"({"blockTimeMs": 0, "headLimit": 7, "moveHeadOnRead": true})",
       [](const PeerProcess& p) {
         std::string first = text(p.status(), "headNumber");
         std::string second = text(p.status(), "headNumber");
         // Each status read moves the head by one block. The two answers are compared with each
         // other because the starting number depends on what ran before.
         EXPECT_EQ(std::stoull(second), std::stoull(first) + 1);
       }},
      {R"({"answerBytes": 65537})",
       [](const PeerProcess& p) {
         HttpAnswer answer = p.get("/node-status");
         // One byte more than 64 KiB.
         EXPECT_EQ(answer.body.size(), 65537u);
         EXPECT_EQ(text(answer.json(), "versionString"), "korva-vesk-preview-1") << "still JSON, padded with spaces";
       }},
      {R"({"httpStatus": 500})",
       [](const PeerProcess& p) {
         HttpAnswer answer = p.get("/node-status");
         EXPECT_EQ(answer.status, 500);
         // Only the status code is changed; the body is still the usual one.
         EXPECT_EQ(number(answer.json(), "chainId"), 3133707);
       }},
      {R"({"delayMs": 1500})",
       [](const PeerProcess& p) {
         auto before = std::chrono::steady_clock::now();
         EXPECT_EQ(p.get("/node-status").status, 200);
         // Only a lower bound is checked, since a slow machine can add any amount to the delay.
         EXPECT_GE(std::chrono::steady_clock::now() - before, 1500ms);
       }},
      {R"({"contractCode": "0x", "storageValue": "0xAB", "rpcError": {"code": 2}})",
       [](const PeerProcess& p) {
         boost::json::value code = p.rpc("eth_getCode", {std::string(peer::kContractAddress), "latest"});
         EXPECT_EQ(text(code, "result"), "0x");
         // The result and the error come in the same answer, as they do for the monetary policy.
         EXPECT_EQ(code.at("error").at("code").as_int64(), 2);
         EXPECT_EQ(text(p.rpc("eth_getStorageAt", {std::string(peer::kContractAddress), "0x1", "latest"}), "result"), "0xAB");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    peer.control(c.control);
    c.check(peer);
  }
}

TEST(SubstituteParticipant, CountsItsBootstrapPeerOnlyWhileGreeted) {
  Bootstrap bootstrap;
  PeerProcess peer;
  // The acceptor listens from its construction, so the participant can connect before accept is
  // called; the connection waits in the queue.
  peer.start(bootstrap.port());
  ASSERT_TRUE(peer.awaitApi());
  const std::string id = text(peer.status(), "peerId");
  auto peers = [&] { return number(peer.status(), "peerCount"); };

  // Its greeting comes once it has connected, and the local API answers on the thread that handles the
  // connection: an answer asked for now sees the connection made.
  EXPECT_EQ(bootstrap.accept(), "KORVA-PEER-HELLO " + id + "\n");
  EXPECT_EQ(peers(), 0) << "connected but not greeted";
  bootstrap.say("KORVA-BOOTSTRAP-HELLO 12D3KooWSomebodyElse\n");
  // A wrong greeting ends that connection; it dials again.
  EXPECT_EQ(bootstrap.accept(), "KORVA-PEER-HELLO " + id + "\n");
  EXPECT_EQ(peers(), 0);
  bootstrap.say("KORVA-BOOTSTRAP-HELLO " + kBootstrapId + "\n");
  // Polled, because say returns once the greeting is sent, not once the participant has read it.
  EXPECT_TRUE(eventually([&] { return peers() == 1; }));

  bootstrap.hangUp();
  EXPECT_TRUE(eventually([&] { return peers() == 0; }));
  // After losing a greeted peer it dials again and has to be greeted afresh before it counts.
  EXPECT_EQ(bootstrap.accept(), "KORVA-PEER-HELLO " + id + "\n");
  bootstrap.say("KORVA-BOOTSTRAP-HELLO " + kBootstrapId + "\n");
  EXPECT_TRUE(eventually([&] { return peers() == 1; }));
}

TEST(SubstituteParticipant, PrintsWhatItIsToldAtStart) {
  PeerProcess peer;
  const std::uint64_t tenMiB = 10 * 1024 * 1024;
  peer.control(R"({"printBytes": )" + std::to_string(tenMiB) +
               R"(, "print": ["PARTICIPANT_HISTO", "RY_LIMIT\n"], "printPauseMs": 200})");
  peer.start();
  // The printing comes before the API opens, so once the API answers the whole output is in the
  // file.
  ASSERT_TRUE(peer.awaitApi());
  std::string output = readText(peer.outputFile());
  ASSERT_GE(output.size(), tenMiB);
  // The filler is made of x and newlines alone, so the first other character stands at exactly
  // 10485760.
  EXPECT_EQ(output.find_first_not_of("x\n"), tenMiB);
  // The marker is printed in two pieces of 17 and 9 characters with a pause between them, and the
  // 26 have to arrive joined.
  EXPECT_EQ(output.substr(tenMiB, 26), "PARTICIPANT_HISTORY_LIMIT\n");
}

TEST(SubstituteParticipant, ExitsHangsAndOutlivesTerminationOnRequest) {
  {
    PeerProcess peer;
    peer.start();
    ASSERT_TRUE(peer.awaitApi());
    // No request follows, so the participant has to notice the file and exit by itself.
    peer.control(R"({"exitCode": 7})");
    EXPECT_EQ(peer.process().wait(20s), 7);
  }
  {
    PeerProcess peer;
    // What it prints at start comes just before the hang: once it is in the output, the substitute
    // has reached the point where it would otherwise open its local API.
    peer.control(R"({"hang": true, "print": ["hanging\n"]})");
    peer.start();
    ASSERT_TRUE(eventually([&] { return readText(peer.outputFile()).find("hanging\n") != std::string::npos; }));
    EXPECT_EQ(peer.get("/node-status").status, 0) << "a hanging participant serves nothing";
    // A wait of zero only looks: the process has not ended.
    EXPECT_FALSE(peer.process().wait(0ms));
  }
  {
    PeerProcess peer;
    peer.control(R"({"ignoreSigterm": true, "spawnChild": true})");
    peer.start();
    ASSERT_TRUE(peer.awaitApi());
    ::kill(peer.process().pid(), SIGTERM);
    EXPECT_FALSE(peer.process().wait(1s)) << "termination is ignored";
    std::string pidText = readText(peer.home() / "substitute-child.pid");
    ASSERT_FALSE(pidText.empty());
    pid_t child = std::stoi(pidText);
    // Signal 0 delivers nothing and only tells whether the process exists.
    EXPECT_EQ(::kill(child, 0), 0) << "the child runs";
    // The participant ignores SIGTERM, so it takes SIGKILL to end it: 128 + 9 is 137.
    EXPECT_EQ(peer.process().stop(200ms), 128 + SIGKILL);
    ::kill(child, SIGKILL);  // not ours to contain here: the companion's containment is tested with it
  }
}

}  // namespace
}  // namespace korva::peertest
