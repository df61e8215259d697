#include "relay/trust.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace korva::relay {

void trustAnchors(boost::asio::ssl::context& tls, const TrustAnchors& trust) {
  if (trust.caFile.empty() && trust.caDirectory.empty()) {
    useSystemTrust(tls);
    return;
  }
  SSL_CTX* context = tls.native_handle();
  // Like OpenSSL's own default paths: an override replaces only its own half.
  const char* file = trust.caFile.empty() ? X509_get_default_cert_file() : trust.caFile.c_str();
  const char* directory = trust.caDirectory.empty() ? X509_get_default_cert_dir() : trust.caDirectory.c_str();
  SSL_CTX_load_verify_file(context, file);
  SSL_CTX_load_verify_dir(context, directory);
  ERR_clear_error();
}

}  // namespace korva::relay
