#pragma once
// The relay URL taken apart for dialling: it is dialled as it stands, port included.
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace korva::relay {

struct RelayEndpoint {
  std::string host;        // for name resolution and certificate checks; an IPv6 literal without brackets
  std::string port;        // as written, or "443"
  std::string hostHeader;  // the URL's authority as written: host, and ":port" when the URL has one
  std::string target;      // path and query; "/" when the URL has no path
  bool serverName = true;  // false for an IP literal, which TLS server name indication does not carry
};

// Accepts wss:// URLs without user information or fragment.
Result<RelayEndpoint> relayEndpoint(std::string_view url);

}  // namespace korva::relay
