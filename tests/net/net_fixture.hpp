#pragma once
// What the net tests share: a test CA trusted through SSL_CERT_FILE, no proxy from the machine's own
// environment, and a scriptable HTTPS server on 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "json/schema.hpp"
#include "support/certificates.hpp"
#include "support/temporary_directory.hpp"
#include "support/https_server.hpp"

namespace korva::nettest {

struct ControlAnswer {
  std::string DesiredState;
};

struct Enrolment {
  std::string Label;
  std::string PairingToken;
};

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto files = testsupport::makeCertificates(directory.path(), {"wallet.korva.example"});
    ASSERT_TRUE(files) << files.error().text();
    certificates = *files;
  }

  // Options that trust the test CA and use no proxy, as the command front would make them.
  net::ClientOptions trusting() const { return {.trust = {.caFile = certificates.caCertificate.string()}}; }
  net::Client trustingClient(std::chrono::milliseconds timeLimit) const { return net::client(timeLimit, trusting()); }

  std::unique_ptr<testsupport::HttpsServer> serve(testsupport::Handler handler,
                                                  testsupport::HttpsServer::Options options = {}) {
    auto server = testsupport::HttpsServer::start(certificates, std::move(handler), options);
    EXPECT_TRUE(server) << server.error().text();
    return server ? std::move(*server) : nullptr;
  }

  testsupport::TemporaryDirectory directory;
  testsupport::CertificateFiles certificates;
};

}  // namespace korva::nettest

template <>
struct korva::json::Schema<korva::nettest::ControlAnswer> {
  static constexpr auto fields = std::tuple{json::field("desiredState", &nettest::ControlAnswer::DesiredState)};
};

template <>
struct korva::json::Schema<korva::nettest::Enrolment> {
  static constexpr auto fields = std::tuple{json::field("label", &nettest::Enrolment::Label),
                                            json::field("pairingToken", &nettest::Enrolment::PairingToken)};
};
