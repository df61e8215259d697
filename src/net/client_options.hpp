#pragma once
// What the user's environment says about reaching the wallet service, read once by the command front
// and handed down as a value: which certificates to trust and which proxy to use. Nothing below the
// command front reads the environment itself.
#include <string>

#include "net/proxy.hpp"

namespace korva::net {

// Certificate authorities to trust instead of the system's store: SSL_CERT_FILE and SSL_CERT_DIR.
// Both empty means the system's store. The request client and the relay bridge honour the same value.
struct TrustAnchors {
  std::string caFile;
  std::string caDirectory;
};

struct ClientOptions {
  TrustAnchors trust;
  ProxyEnvironment proxy;
};

}  // namespace korva::net
