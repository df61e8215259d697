// The relay's trust on Windows: the roots of the system's certificate store, which OpenSSL cannot read
// by itself, added to the TLS context's own store. The Windows form of system_trust.cpp.
#include <openssl/ssl.h>

#include "core/trusted_roots.hpp"
#include "platform/root_certificates.hpp"
#include "relay/trust.hpp"

namespace korva::relay {

void useSystemTrust(boost::asio::ssl::context& tls) {
  addTrustedRoots(SSL_CTX_get_cert_store(tls.native_handle()), platform::systemRootCertificates());
}

}  // namespace korva::relay
