// The system trust store where OpenSSL knows where it lives: its default certificate file and
// directory, named directly so that SSL_CERT_FILE and SSL_CERT_DIR in the environment play no part
// (the command front reads those into TrustAnchors).
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "relay/trust.hpp"

namespace korva::relay {

void useSystemTrust(boost::asio::ssl::context& tls) {
  SSL_CTX_load_verify_file(tls.native_handle(), X509_get_default_cert_file());
  SSL_CTX_load_verify_dir(tls.native_handle(), X509_get_default_cert_dir());
  ERR_clear_error();
}

}  // namespace korva::relay
