// Debian's libcurl already points OpenSSL at the system's certificate bundle.
#include "net/system_trust.hpp"

namespace korva::net {

bool useSystemTrust(CURL* /*easy*/) { return true; }

}  // namespace korva::net
