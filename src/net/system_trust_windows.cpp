// On Windows the trusted roots live in the system's certificate store, which OpenSSL cannot read by
// itself: they are added to each connection's OpenSSL store as libcurl sets the connection up.
#include <openssl/ssl.h>

#include "core/trusted_roots.hpp"
#include "net/system_trust.hpp"
#include "platform/root_certificates.hpp"

namespace korva::net {
namespace {

// libcurl's hook into a connection's TLS context, called before the handshake.
CURLcode addSystemRoots(CURL* /*easy*/, void* tlsContext, void* /*user*/) {
  addTrustedRoots(SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(tlsContext)), platform::systemRootCertificates());
  return CURLE_OK;
}

}  // namespace

bool useSystemTrust(CURL* easy) {
  // No cached store: libcurl would share one filled store between connections, and the roots are
  // read afresh for each.
  return curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, addSystemRoots) == CURLE_OK;
}

}  // namespace korva::net
