/*
 * Checks a relay URL and splits it into the parts needed to dial it, answering every refusal with
 * the same error.
 */
#include "relay/relay_url.hpp"

#include <boost/url/parse.hpp>

namespace korva::relay {

namespace {
constexpr std::string_view kNotARelayUrl = "relay URL is not a wss URL";
}

Result<RelayEndpoint> relayEndpoint(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed || parsed->scheme_id() != boost::urls::scheme::wss || !parsed->has_authority() ||
      parsed->has_userinfo() || parsed->encoded_host().empty()) {
    return fail(kNotARelayUrl);
  }
  RelayEndpoint endpoint;
  endpoint.host = parsed->host_address();
  endpoint.port = parsed->has_port() && !parsed->port().empty() ? std::string(parsed->port()) : "443";
  endpoint.hostHeader = std::string(parsed->encoded_host_and_port());
  endpoint.target = std::string(parsed->encoded_target());
  if (endpoint.target.empty() || endpoint.target.front() != '/') endpoint.target = "/" + endpoint.target;
  endpoint.serverName = parsed->host_type() == boost::urls::host_type::name;
  return endpoint;
}

}  // namespace korva::relay
