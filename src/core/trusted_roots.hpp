#pragma once
// Certificates in DER added to an OpenSSL certificate store: how the request client and the relay
// bridge trust the roots that the Windows certificate store holds and OpenSSL cannot read itself.
#include <vector>

#include "core/bytes.hpp"

struct x509_store_st;  // OpenSSL's X509_STORE, so that this header needs none of OpenSSL's

namespace korva {

// A certificate OpenSSL cannot parse is one it could not have used and is left out; a duplicate is
// refused harmlessly. Leaves OpenSSL's error queue empty.
void addTrustedRoots(x509_store_st* store, const std::vector<Bytes>& roots);

}  // namespace korva
