/*
 * Parses each DER root and adds it to the store, skipping what does not parse.
 */
#include "core/trusted_roots.hpp"

#include <openssl/err.h>
#include <openssl/x509.h>

namespace korva {

void addTrustedRoots(X509_STORE* store, const std::vector<Bytes>& roots) {
  for (const Bytes& root : roots) {
    const unsigned char* der = root.data();
    X509* parsed = d2i_X509(nullptr, &der, static_cast<long>(root.size()));
    if (parsed != nullptr) {
      // The store takes its own reference, so ours is still to be freed.
      X509_STORE_add_cert(store, parsed);
      X509_free(parsed);
    }
  }
  ERR_clear_error();
}

}  // namespace korva
