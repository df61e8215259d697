// The relay's trust on Windows comes from the system's certificate store: the roots must arrive in
// the TLS context's own store, where OpenSSL looks for them.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/ssl/context.hpp>

#include "relay/trust.hpp"

namespace korva::relay {
namespace {

int rootsIn(boost::asio::ssl::context& tls) {
  return sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(tls.native_handle())));
}

TEST(WindowsRelayTrust, TheSystemRootStoreFillsTheContext) {
  boost::asio::ssl::context tls(boost::asio::ssl::context::tls_client);
  ASSERT_EQ(rootsIn(tls), 0);
  useSystemTrust(tls);
  EXPECT_GT(rootsIn(tls), 0);
}

TEST(WindowsRelayTrust, AnchorsOfOurOwnReplaceTheSystemStore) {
  boost::asio::ssl::context tls(boost::asio::ssl::context::tls_client);
  trustAnchors(tls, {.caFile = "missing-ca.pem", .caDirectory = "missing-ca-directory"});
  EXPECT_EQ(rootsIn(tls), 0);
}

}  // namespace
}  // namespace korva::relay
