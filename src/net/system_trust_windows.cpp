// On Windows the trusted roots live in the system's certificate store, which OpenSSL cannot read by
// itself; libcurl copies them into the connection's OpenSSL store when asked.
#include "net/system_trust.hpp"

namespace korva::net {

bool useSystemTrust(CURL* easy) {
  return curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)) == CURLE_OK;
}

}  // namespace korva::net
