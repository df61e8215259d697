#pragma once
// Proxy choice for one request, from the conventional environment variables (read by the command
// front into ClientOptions). libcurl reads only the
// lower-case http_proxy (upper-case HTTP_PROXY is ignored there because of the CGI "Proxy:" header
// attack), so the transfer decides here and hands libcurl an explicit answer.
#include <string>
#include <string_view>

namespace korva::net {

struct ProxyEnvironment {
  std::string httpsProxy;  // HTTPS_PROXY, else https_proxy
  std::string httpProxy;   // HTTP_PROXY, else http_proxy
  std::string noProxy;     // NO_PROXY, else no_proxy
};

// The proxy URL to use for a request to scheme://host:port, or the empty text for a direct connection.
// `host` is as written in the URL (an IPv6 literal may keep its brackets); `port` is the effective port.
std::string proxyFor(std::string_view scheme, std::string_view host, unsigned port, const ProxyEnvironment& env);

// localhost, 127.0.0.0/8, ::1 and IPv4-mapped 127.0.0.0/8: never sent through a proxy.
bool loopbackHost(std::string_view host);

// Whether `host` is exempt by a NO_PROXY list: comma-separated entries, "*" for every host, a domain
// (with or without a leading "." or "*.") matching itself and its subdomains, an IP address, an address
// range in CIDR form, each optionally with ":port" to exempt only that port.
bool noProxyMatches(std::string_view list, std::string_view host, unsigned port);

}  // namespace korva::net
