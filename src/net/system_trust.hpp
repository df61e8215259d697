#pragma once
// The system's own trust store for a transfer that names no certificate authorities of its own.
#include <curl/curl.h>

namespace korva::net {

// False when libcurl refuses the setting.
bool useSystemTrust(CURL* easy);

}  // namespace korva::net
