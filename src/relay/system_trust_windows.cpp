// The relay's trust on Windows: the roots of the system's certificate store, which OpenSSL cannot read
// by itself, added one by one to the TLS context's own store. The Windows form of system_trust.cpp.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/root_certificates.hpp"
#include "relay/trust.hpp"

namespace korva::relay {

void useSystemTrust(boost::asio::ssl::context& tls) {
  X509_STORE* store = SSL_CTX_get_cert_store(tls.native_handle());
  for (const Bytes& root : platform::systemRootCertificates()) {
    const unsigned char* der = root.data();
    X509* parsed = d2i_X509(nullptr, &der, static_cast<long>(root.size()));
    // A root OpenSSL cannot parse is one it could not have used; a duplicate is refused harmlessly.
    if (parsed != nullptr) {
      X509_STORE_add_cert(store, parsed);
      X509_free(parsed);
    }
  }
  ERR_clear_error();
}

}  // namespace korva::relay
