#pragma once
// The reference wallet service as its real executable, started for one test in a fresh state
// directory and spoken to through `request` over TLS, trusting the CA it made.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "consensus/valid_manifest.hpp"
#include "json/decode.hpp"
#include "net/request.hpp"
#include "support/read_text.hpp"
#include "support/temporary_directory.hpp"
#include "support/wallet_service.hpp"
#include "wallet_records.hpp"

namespace korva::nettest {

using namespace std::chrono_literals;

using testing_manifest::kGenesis;

using testsupport::readText;

inline std::string hex(const unsigned char* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "0x";
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0xf];
  }
  return out;
}

// What a companion sends back for a challenge: Ed25519 by a fresh key over SHA-256 of the statement.
inline Proof sign(const Challenge& challenge) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(challenge.Message.data()), challenge.Message.size(), digest);
  unsigned char signature[64];
  std::size_t signatureSize = sizeof signature;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
  EVP_DigestSign(context, signature, &signatureSize, digest, sizeof digest);
  unsigned char publicKey[32];
  std::size_t publicSize = sizeof publicKey;
  EVP_PKEY_get_raw_public_key(key, publicKey, &publicSize);
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return Proof{.ChallengeID = challenge.ChallengeID, .PublicKey = hex(publicKey, publicSize),
               .Signature = hex(signature, signatureSize)};
}

class WalletService : public ::testing::Test {
 protected:
  // Flags of the service beyond its port and state; a fixture for another configuration adds its own.
  virtual std::vector<std::string> serveArguments() const { return {}; }

  void SetUp() override {
    stateDir = directory.path() / "state";
    auto started = testsupport::WalletService::start({.program = KORVA_WALLET_DEV,
                                                      .genesis = kGenesis,
                                                      .state = stateDir,
                                                      .log = directory.path() / "wallet.log",
                                                      .extraArguments = serveArguments()});
    ASSERT_TRUE(started) << started.error().text() << "\n" << readText(directory.path() / "wallet.log");
    wallet.emplace(std::move(*started));
    ready = ReadyFile{.Origin = wallet->origin(), .AdminUrl = wallet->adminUrl(), .CaFile = wallet->caFile().string()};
    client = net::client(8s, {.trust = {.caFile = ready.CaFile}});
  }

  // SIGTERM must end the service cleanly: status 0 (a crash, or a sanitizer's report, shows here),
  // and its ready file gone so that scripts do not mistake a dead service for a live one.
  void TearDown() override {
    if (!wallet) return;
    EXPECT_EQ(wallet->stop(10s), 0) << readText(directory.path() / "wallet.log");
    EXPECT_FALSE(std::filesystem::exists(stateDir / "ready.json"));
  }

  template <class Body, class Out>
  Status call(std::string_view method, const std::string& url, std::string_view token, const Body& body, Out& out) {
    return net::request(Context::background(), client, method, url, token, body, out);
  }

  Minted mint() {
    Minted minted;
    auto status = call("POST", ready.AdminUrl + "/admin/invitations", "", net::none, minted);
    EXPECT_TRUE(status) << status.error().text();
    return minted;
  }

  Result<Enrolled> enroll(const std::string& pairingToken, const std::string& label = "bench node") {
    Enrolled enrolled;
    auto status = call("POST", ready.Origin + "/api/wallet/nodes/enroll", "",
                       Enrolment{.Label = label, .PairingToken = pairingToken}, enrolled);
    if (!status) return fail(status.error());
    return enrolled;
  }

  testsupport::TemporaryDirectory directory;
  std::filesystem::path stateDir;
  std::optional<testsupport::WalletService> wallet;
  ReadyFile ready;
  net::Client client = net::client(8s);
};

}  // namespace korva::nettest
