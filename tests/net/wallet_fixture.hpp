#pragma once
// The reference wallet service as its real executable, started for one test in a fresh state
// directory and spoken to through `request` over TLS, trusting the CA it made.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "consensus/valid_manifest.hpp"
#include "json/decode.hpp"
#include "net/request.hpp"
#include "support/child_process.hpp"
#include "support/read_text.hpp"
#include "support/temporary_directory.hpp"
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
  // The command line of the service; a fixture for another configuration adds its flags.
  virtual std::vector<std::string> serveArguments() const {
    return {"serve", "--genesis", kGenesis, "--state-dir", stateDir.string(), "--listen-port", "0"};
  }

  void SetUp() override {
    stateDir = directory.path() / "state";
    auto started = testsupport::ChildProcess::start(
        KORVA_WALLET_DEV, serveArguments(), directory.path() / "wallet.log");
    ASSERT_TRUE(started) << started.error().text();
    wallet.emplace(std::move(*started));
    // Generous: the service makes its keys before it is ready, on a machine that may be busy.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(stateDir / "ready.json")) {
      ASSERT_FALSE(wallet->wait(0ms)) << readText(directory.path() / "wallet.log");
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the wallet service never became ready";
      std::this_thread::sleep_for(20ms);
    }
    auto decoded = json::decode<ReadyFile>(readText(stateDir / "ready.json"));
    ASSERT_TRUE(decoded);
    ready = *decoded;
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
  std::optional<testsupport::ChildProcess> wallet;
  ReadyFile ready;
  net::Client client = net::client(8s);
};

}  // namespace korva::nettest
