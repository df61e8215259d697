#pragma once
// What the user's environment says about reaching the wallet service, read once by the command front
// and handed down as a value: which certificates to trust and which proxy to use. Nothing below the
// command front reads the environment itself.
#include <span>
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

// The options an environment of "NAME=value" entries asks for: SSL_CERT_FILE and SSL_CERT_DIR;
// HTTPS_PROXY, HTTP_PROXY and NO_PROXY, each else its lower-case form. An empty value counts as unset.
ClientOptions clientOptions(std::span<const std::string> environment);

}  // namespace korva::net
