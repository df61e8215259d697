#pragma once
// Which certificate authorities the companion's TLS connections trust, read once by the command front
// from SSL_CERT_FILE and SSL_CERT_DIR and handed down as a value. The request client and the relay
// bridge honour the same value.
#include <string>

namespace korva {

// Certificate authorities to trust instead of the system's store. Both empty means the system's store.
struct TrustAnchors {
  std::string caFile;
  std::string caDirectory;
};

}  // namespace korva
