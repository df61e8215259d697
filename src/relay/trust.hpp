#pragma once
// The TLS client context of a bridge: which certificate authorities it trusts.
#include <boost/asio/ssl/context.hpp>

#include "core/trust_anchors.hpp"

namespace korva::relay {

// caFile and caDirectory replace the system's default file and directory one by one, as
// SSL_CERT_FILE and SSL_CERT_DIR do for OpenSSL; both empty means the system's trust store. The
// values are taken from `trust`, never from the environment. An anchor that cannot be read simply
// trusts nothing, so that the handshake, not the start, fails.
void trustAnchors(boost::asio::ssl::context& tls, const TrustAnchors& trust);

// The system's own trust store, added to `tls`.
void useSystemTrust(boost::asio::ssl::context& tls);

}  // namespace korva::relay
