/*
 * Checks how relayEndpoint takes a wss URL apart into the parts a connection needs, with one table
 * of URLs it must accept and one it must refuse.
 */
#include "relay/relay_url.hpp"

#include <gtest/gtest.h>

namespace korva::relay {
namespace {

TEST(RelayEndpoint, DialsTheUrlAsItStands) {
  struct Case {
    const char* url;
    RelayEndpoint want;
  };
  // Without a port in the URL the port is 443 and the Host header carries none; a written port
  // stays in the header. The brackets of [::1] stay in the header but not in the host, a missing
  // path becomes "/", and serverName is true for names and false for IP literals.
  const Case cases[] = {
      {"wss://wallet.korva.example/api/wallet/nodes/relay",
       {"wallet.korva.example", "443", "wallet.korva.example", "/api/wallet/nodes/relay", true}},
      {"wss://127.0.0.1:47443/api/wallet/nodes/relay",
       {"127.0.0.1", "47443", "127.0.0.1:47443", "/api/wallet/nodes/relay", false}},
      {"wss://[::1]:8443/api/wallet/nodes/relay", {"::1", "8443", "[::1]:8443", "/api/wallet/nodes/relay", false}},
      {"wss://relay.example:9000", {"relay.example", "9000", "relay.example:9000", "/", true}},
      {"wss://relay.example/a?b=c", {"relay.example", "443", "relay.example", "/a?b=c", true}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.url);
    auto endpoint = relayEndpoint(test.url);
    ASSERT_TRUE(endpoint) << endpoint.error().text();
    EXPECT_EQ(endpoint->host, test.want.host);
    EXPECT_EQ(endpoint->port, test.want.port);
    EXPECT_EQ(endpoint->hostHeader, test.want.hostHeader);
    EXPECT_EQ(endpoint->target, test.want.target);
    EXPECT_EQ(endpoint->serverName, test.want.serverName);
  }
}

TEST(RelayEndpoint, RefusesWhatIsNotASecureWebSocketUrl) {
  for (const char* url : {"ws://relay.example/x", "https://relay.example/x", "wss:///x", "wss://user@relay.example/x",
                          "relay.example/x", ""}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(relayEndpoint(url));
  }
}

}  // namespace
}  // namespace korva::relay
