/*
 * Pins the text that configurationText builds and the way writeConfig puts it on disk. The text
 * tests compare whole strings with expectedText, so a changed key, space or order fails them.
 * FreePort binds the port it was given to show that it is usable. The WriteConfigTest cases each
 * start from an empty scratch directory and check contents, modes and what is left behind when a
 * write is refused. The refusals matter as much as the successes: an old file must still hold its
 * old bytes after each of them.
 */
#include "participant/configuration.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "participant/manifests.hpp"
#include "platform/scratch.hpp"
#include "storage/private_files.hpp"

namespace korva::participant {
namespace {

using participanttest::forkManifest;
using participanttest::kSettings;
using participanttest::validManifest;
using participanttest::sampleIdentity;

// Builds the expected text by hand instead of through a JSON writer, so it cannot share a mistake
// with the code under test. The keys stand in alphabetical order within each object, and there is
// no newline after the last brace. `fork` is pasted in as it is between "maxreplaypins" and
// "pagedsync", so it must be either empty or a whole member with its own indentation, comma and
// newline. `journal` is not escaped here, so pass only paths that JSON leaves unchanged.
std::string expectedText(const std::string& journal, std::string_view fork, bool pagedSync, int port) {
  return "{\n"
         "  \"dag\": {\n"
         "    \"algorithm\": \"default\",\n"
         "    \"coinbaseaccount\": \"0x00000000000000000000000000000000000000c0\",\n"
         "    \"pinthreshold\": 5,\n"
         "    \"privatekey\": \"" + std::string(64, 'c') + "\",\n"
         "    \"publickey\": \"" + std::string(64, 'b') + "\",\n"
         "    \"wallet\": \"0x" + std::string(40, 'e') + "\"\n"
         "  },\n"
         "  \"evm\": {\n"
         "    \"backend\": \"geth\",\n"
         "    \"chainid\": 3133707,\n"
         "    \"expectedgenesis\": \"" + participanttest::kGenesis + "\",\n"
         "    \"expectedleader\": \"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a\",\n"
         "    \"gaslimit\": 10000000,\n"
         "    \"journaldir\": \"" + journal + "\",\n"
         "    \"maxreplaybytes\": 8388608,\n"
         "    \"maxreplaypins\": 512,\n" +
         std::string(fork) +
         "    \"pagedsync\": " + (pagedSync ? "true" : "false") + "\n"
         "  },\n"
         "  \"peer\": {\n"
         "    \"apiport\": " + std::to_string(port) + ",\n"
         "    \"console\": 1,\n"
         "    \"grpc\": false,\n"
         "    \"host\": \"127.0.0.1\",\n"
         "    \"logging\": 1,\n"
         "    \"mdns\": 0,\n"
         "    \"msize\": 8,\n"
         "    \"network\": 2,\n"
         "    \"nodetype\": 0,\n"
         "    \"participant\": true,\n"
         "    \"port\": 0,\n"
         "    \"qsize\": 1,\n"
         "    \"snapshotsync\": false,\n"
         "    \"stats\": 0,\n"
         "    \"visualize\": 0\n"
         "  },\n"
         "  \"tx\": {\n"
         "    \"maxfuellimit\": 10000000,\n"
         "    \"maxfuelprice\": 0\n"
         "  }\n"
         "}";
}

// Ends in a comma and a newline because "pagedsync" follows it in expectedText. The values have to
// agree with the fork that forkManifest returns.
constexpr std::string_view kForkBlock =
    "    \"monetaryfork\": {\n"
    "      \"activationpin\": 4096,\n"
    "      \"balancehash\": \"0xfedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210\",\n"
    "      \"collector\": \"0xa1b2c3d4e5f60718293a4b5c6d7e8f9012345678\",\n"
    "      \"enabled\": true,\n"
    "      \"parenthash\": \"0x0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\"\n"
    "    },\n";

TEST(ConfigurationText, IsByteExact) {
  struct Case {
    const char* name;
    consensus::Manifest manifest;
    std::string_view fork;
    bool pagedSync;
  };
  consensus::Manifest replayOnly = forkManifest();
  // Dropping only the fork leaves the replay policy in place, which separates the two effects:
  // replay alone turns "pagedsync" on, while the "monetaryfork" block appears only with a fork.
  replayOnly.MonetaryFork.reset();
  const Case cases[] = {
      {"neither replay nor fork", validManifest(), "", false},
      {"replay only", replayOnly, "", true},
      {"replay and fork", forkManifest(), kForkBlock, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(configurationText(47001, c.manifest, sampleIdentity(), "/home/ann/korva/txpin-journal"),
              expectedText("/home/ann/korva/txpin-journal", c.fork, c.pagedSync, 47001));
  }
}

TEST(ConfigurationText, EscapesTextsAsJson) {
  const std::string text = configurationText(1, validManifest(), sampleIdentity(), "C:\\Users\\ann\\<korva>");
  EXPECT_NE(text.find(R"("journaldir": "C:\\Users\\ann\\\u003ckorva\u003e",)"), std::string::npos) << text;
}

TEST(FreePort, GivesAPortThatCanBeBound) {
  auto port = freePort();
  ASSERT_TRUE(port) << port.error().text();
  EXPECT_NE(*port, 0);
  boost::asio::io_context io;
  // Opened and bound step by step, because the acceptor constructor that takes an endpoint also
  // sets reuse_address by default, which would make the bind less strict.
  boost::asio::ip::tcp::acceptor acceptor(io);
  const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), *port);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // Overwrites the code from open, but no failure is lost: if open failed there is no socket, and
  // bind reports an error as well.
  acceptor.bind(endpoint, ec);
  EXPECT_FALSE(ec) << ec.message();
}

class WriteConfigTest : public ::testing::Test {
 protected:
  // Must stay declared before `file`, whose initializer uses it. GoogleTest makes a new fixture
  // object for each test, so no file carries over from one test to the next.
  testsupport::TemporaryDirectory scratch;
  const std::filesystem::path file = scratch / "participant.yml";
};

TEST_F(WriteConfigTest, WritesAPrivateFileBesideAPrivateJournal) {
  ASSERT_TRUE(writeConfig(file, 47001, forkManifest(), sampleIdentity(), kSettings));
  const std::string journal = (scratch / "txpin-journal").string();
  EXPECT_EQ(testsupport::readText(file), expectedText(journal, kForkBlock, true, 47001));
  EXPECT_EQ(test::modeOf(file), 0600U);
  EXPECT_EQ(test::modeOf(scratch / "txpin-journal"), 0700U);

  // A second start differs only in the port.
  ASSERT_TRUE(writeConfig(file, 47002, forkManifest(), sampleIdentity(), kSettings));
  // Writing over the file and journal directory of the first start has to succeed. Neither is a
  // reason to refuse as long as the file is still the private one written before.
  EXPECT_EQ(testsupport::readText(file), expectedText(journal, kForkBlock, true, 47002));
}

TEST_F(WriteConfigTest, AnInvalidManifestLeavesTheOldFile) {
  test::writePlain(file, "old");
  consensus::Manifest manifest = forkManifest();
  manifest.Replay.reset();  // a fork needs a replay policy
  const Status written = writeConfig(file, 47001, manifest, sampleIdentity(), kSettings);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), consensus::kInvalidMonetaryFork);
  EXPECT_EQ(testsupport::readText(file), "old");
  // The manifest is checked before anything is created, so a refused start leaves no empty journal
  // directory either.
  EXPECT_FALSE(std::filesystem::exists(scratch / "txpin-journal"));
}

TEST_F(WriteConfigTest, RefusesALinkOrAFileOthersCanRead) {
  test::writePlain(scratch / "target", "old");
  std::filesystem::create_symlink(scratch / "target", file);
  // The second attempt shows that the first refusal did not remove or replace the link. Otherwise
  // a retry would find no link and succeed.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Status written = writeConfig(file, 47001, validManifest(), sampleIdentity(), kSettings);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), storage::kRefusingReplacement);
  }
  EXPECT_EQ(testsupport::readText(scratch / "target"), "old");

  // Removes the link itself and not its target, so the next part meets an ordinary file whose only
  // fault is mode 0644.
  std::filesystem::remove(file);
  test::writePlain(file, "old", 0644);
  const Status written = writeConfig(file, 47001, validManifest(), sampleIdentity(), kSettings);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), storage::kRefusingReplacement);
  EXPECT_EQ(testsupport::readText(file), "old");
}

}  // namespace
}  // namespace korva::participant
