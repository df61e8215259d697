// The relay's trust on Windows: the roots of the system's certificate store ("ROOT"), which OpenSSL
// cannot read by itself, copied one by one into the TLS context's own store. The Windows form of
// system_trust.cpp; the one place outside the platform layer that speaks to Win32, since what it
// fills is an OpenSSL store.
#include "relay/trust.hpp"

#include <windows.h>
// wincrypt.h needs windows.h first; its X509 names are not used here.
#include <wincrypt.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace korva::relay {

void useSystemTrust(boost::asio::ssl::context& tls) {
  X509_STORE* store = SSL_CTX_get_cert_store(tls.native_handle());
  HCERTSTORE roots = ::CertOpenSystemStoreW(0, L"ROOT");
  // No store means no roots: the handshake, not the start, then fails.
  if (roots == nullptr) return;
  for (PCCERT_CONTEXT certificate = ::CertEnumCertificatesInStore(roots, nullptr); certificate != nullptr;
       certificate = ::CertEnumCertificatesInStore(roots, certificate)) {
    const unsigned char* der = certificate->pbCertEncoded;
    X509* parsed = d2i_X509(nullptr, &der, static_cast<long>(certificate->cbCertEncoded));
    // A root OpenSSL cannot parse is one it could not have used; a duplicate is refused harmlessly.
    if (parsed != nullptr) {
      X509_STORE_add_cert(store, parsed);
      X509_free(parsed);
    }
  }
  ::CertCloseStore(roots, 0);
  ERR_clear_error();
}

}  // namespace korva::relay
