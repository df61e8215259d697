#pragma once
// The trusted roots of the system's own certificate store, for TLS code that cannot read that store
// itself. Windows only: there the roots live in the "ROOT" store, which OpenSSL knows nothing of;
// on POSIX systems OpenSSL finds the system's roots in its default file and directory.
#include <vector>

#include "core/bytes.hpp"

namespace korva::platform {

// The roots the system trusts now for TLS server authentication, each in its DER form, in the store's
// order, read afresh at each call: those valid today, whose key usage (if any) allows signing
// certificates and whose enhanced key usages (the certificate's and the store's own, if any) include
// server authentication. Empty when the store cannot be opened: nothing is trusted, so the
// handshake, not the start, fails.
std::vector<Bytes> systemRootCertificates();

}  // namespace korva::platform
