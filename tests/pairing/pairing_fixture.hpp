/*
 * Runs a local HTTPS server for a pairing test and lets the test script its replies through one
 * callback. SetUp goes in a fixed order: certificates first, then the server that presents them,
 * then settings built from the server's origin. The callback is looked up on each request, so a
 * test can install or swap it while the server is running.
 */
#pragma once
// A companion under test against a scriptable wallet service on 127.0.0.1 over TLS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "consensus/manifest.hpp"
#include "consensus/valid_manifest.hpp"
#include "json/decode.hpp"
#include "net/client_options.hpp"
#include "json/encode.hpp"
#include "pairing/pairing_record.hpp"
#include "storage/private_files.hpp"
#include "support/certificates.hpp"
#include "support/temporary_directory.hpp"
#include "support/https_server.hpp"
#include "support/read_text.hpp"

namespace korva::pairingtest {

namespace fs = std::filesystem;
using testsupport::Reply;
using testsupport::SeenRequest;

inline const std::string kGenesis = "0x" + std::string(64, 'c');

using testing_manifest::validManifest;
using testing_manifest::validReplay;

using testsupport::readText;

// lstat reports on a link itself, not on its target. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits, so a plain private file compares equal to 0600.
inline unsigned modeOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

inline ino_t inodeOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_ino;
}

class WalletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto files = testsupport::makeCertificates(tls.path());
    ASSERT_TRUE(files) << files.error().text();
    certificates = *files;
    auto started = testsupport::HttpsServer::start(certificates, [this](const SeenRequest& request) {
      return answer ? answer(request) : Reply{.status = 404};
    });
    ASSERT_TRUE(started) << started.error().text();
    server = std::move(*started);
    settings = Settings{server->origin(), kGenesis};
  }

  // Options that trust the test CA and use no proxy, as the command front would make them.
  net::ClientOptions trusting() const { return {.trust = {.caFile = certificates.caCertificate.string()}}; }

  // A companion directory path that does not exist yet.
  fs::path companion() const { return work.path() / "companion"; }

  testsupport::TemporaryDirectory tls;
  testsupport::TemporaryDirectory work;
  testsupport::CertificateFiles certificates;
  std::function<Reply(const SeenRequest&)> answer;
  // Declared after `answer`, so it is destroyed before it; the request handler reads `answer`.
  std::unique_ptr<testsupport::HttpsServer> server;
  Settings settings;
};

}  // namespace korva::pairingtest
