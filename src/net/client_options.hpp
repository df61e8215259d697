#pragma once
// What the user's environment says about reaching the wallet service, read once by the command front
// and handed down as a value: which certificates to trust and which proxy to use. Nothing below the
// command front reads the environment itself.
#include <span>
#include <string>

#include "core/trust_anchors.hpp"
#include "net/proxy.hpp"

namespace korva::net {

struct ClientOptions {
  TrustAnchors trust;
  ProxyEnvironment proxy;
};

// The options an environment of "NAME=value" entries asks for: SSL_CERT_FILE and SSL_CERT_DIR;
// HTTPS_PROXY, HTTP_PROXY and NO_PROXY, each else its lower-case form. An empty value counts as unset.
ClientOptions clientOptions(std::span<const std::string> environment);

}  // namespace korva::net
