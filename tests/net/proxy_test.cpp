#include "net/proxy.hpp"

#include <gtest/gtest.h>

#include "net/request.hpp"
#include "net_fixture.hpp"
#include "support/connect_proxy.hpp"

namespace korva::nettest {
namespace {

using namespace std::chrono_literals;
using testsupport::Reply;
using testsupport::SeenRequest;

TEST(ProxyChoice, FollowsTheSchemeTheExceptionsAndLoopback) {
  struct Case {
    std::string scheme;
    std::string host;
    unsigned port;
    net::ProxyEnvironment env;
    std::string want;
  };
  net::ProxyEnvironment both{.httpsProxy = "http://secure:3128", .httpProxy = "http://plain:3128"};
  auto except = [&](std::string list) {
    net::ProxyEnvironment env = both;
    env.noProxy = std::move(list);
    return env;
  };
  std::vector<Case> cases{
      {"https", "wallet.example", 443, both, "http://secure:3128"},
      {"http", "wallet.example", 80, both, "http://plain:3128"},
      {"https", "wallet.example", 443, {.httpProxy = "http://plain:3128"}, ""},
      {"http", "wallet.example", 80, {.httpsProxy = "http://secure:3128"}, ""},
      {"ftp", "wallet.example", 21, both, ""},
      // Loopback is never proxied, whatever the environment says.
      {"https", "127.0.0.1", 443, both, ""},
      {"https", "127.9.8.7", 443, both, ""},
      {"https", "localhost", 443, both, ""},
      {"https", "LOCALHOST", 443, both, ""},
      {"https", "api.localhost", 443, both, ""},
      {"https", "[::1]", 443, both, ""},
      {"https", "::1", 443, both, ""},
      {"https", "[::ffff:127.0.0.1]", 443, both, ""},
      {"https", "128.0.0.1", 443, both, "http://secure:3128"},
      {"https", "localhost.example", 443, both, "http://secure:3128"},
      {"https", "[::2]", 443, both, "http://secure:3128"},
      // Exceptions.
      {"https", "wallet.example", 443, except("*"), ""},
      {"https", "wallet.example", 443, except("wallet.example"), ""},
      {"https", "WALLET.example", 443, except(" other.org , Wallet.Example "), ""},
      {"https", "api.wallet.example", 443, except("wallet.example"), ""},
      {"https", "api.wallet.example", 443, except(".wallet.example"), ""},
      {"https", "api.wallet.example", 443, except("*.wallet.example"), ""},
      {"https", "mywallet.example", 443, except("wallet.example"), "http://secure:3128"},
      {"https", "wallet.example", 443, except("wallet.example:443"), ""},
      {"https", "wallet.example", 8443, except("wallet.example:443"), "http://secure:3128"},
      {"https", "10.1.2.3", 443, except("10.0.0.0/8"), ""},
      {"https", "11.1.2.3", 443, except("10.0.0.0/8"), "http://secure:3128"},
      {"https", "10.1.2.3", 443, except("10.1.2.3"), ""},
      {"https", "[2001:db8::5]", 443, except("2001:db8::/32"), ""},
      {"https", "[2001:db8::5]", 443, except("[2001:db8::5]"), ""},
      {"https", "[2001:db9::5]", 443, except("2001:db8::/32"), "http://secure:3128"},
      {"https", "10.1.2.3", 443, except("example"), "http://secure:3128"},
      {"https", "wallet.example", 443, except(""), "http://secure:3128"},
      {"https", "wallet.example", 443, except(",,"), "http://secure:3128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme + "://" + c.host + ":" + std::to_string(c.port) + " no_proxy=" + c.env.noProxy);
    EXPECT_EQ(net::proxyFor(c.scheme, c.host, c.port, c.env), c.want);
  }
}

TEST(ClientOptions, ReadsUpperCaseBeforeLowerCaseAndSkipsEmptyValues) {
  struct Case {
    std::string name;
    std::vector<std::string> environment;
    net::ClientOptions want;
  };
  const std::vector<Case> cases = {
      {"nothing set", {"PATH=/bin"}, {}},
      {"lower case only",
       {"http_proxy=http://lower:1", "https_proxy=http://lower:2", "no_proxy=lower.example"},
       {.proxy = {.httpsProxy = "http://lower:2", .httpProxy = "http://lower:1", .noProxy = "lower.example"}}},
      {"upper case wins",
       {"https_proxy=http://lower:2", "HTTPS_PROXY=http://upper:2", "no_proxy=lower.example", "NO_PROXY=upper.example",
        "HTTP_PROXY=http://upper:1", "http_proxy=http://lower:1"},
       {.proxy = {.httpsProxy = "http://upper:2", .httpProxy = "http://upper:1", .noProxy = "upper.example"}}},
      {"an empty upper-case value counts as unset", {"HTTPS_PROXY=", "https_proxy=http://lower:2"},
       {.proxy = {.httpsProxy = "http://lower:2"}}},
      {"the first entry of a name counts", {"SSL_CERT_FILE=/a.pem", "SSL_CERT_FILE=/b.pem"}, {.trust = {.caFile = "/a.pem"}}},
      {"trust anchors, values with '='", {"SSL_CERT_DIR=/etc/c=d", "SSL_CERT_FILE_X=/no", "XSSL_CERT_FILE=/no"},
       {.trust = {.caDirectory = "/etc/c=d"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const net::ClientOptions got = net::clientOptions(c.environment);
    EXPECT_EQ(got.trust.caFile, c.want.trust.caFile);
    EXPECT_EQ(got.trust.caDirectory, c.want.trust.caDirectory);
    EXPECT_EQ(got.proxy.httpsProxy, c.want.proxy.httpsProxy);
    EXPECT_EQ(got.proxy.httpProxy, c.want.proxy.httpProxy);
    EXPECT_EQ(got.proxy.noProxy, c.want.proxy.noProxy);
  }
}

class ThroughProxy : public NetTest {};

// A made-up host name, never resolved here: with a proxy the client resolves only the proxy, and the
// stub tunnels every CONNECT to the local test server, whose certificate also names this host.
TEST_F(ThroughProxy, HonoursTheProxyVariablesForOtherHosts) {
  auto server = serve([](const SeenRequest&) { return Reply::json(R"({"desiredState":"running"})"); });
  for (const char* variable : {"HTTPS_PROXY", "https_proxy"}) {
    SCOPED_TRACE(variable);
    auto proxy = testsupport::ConnectProxy::start(server->port());
    ASSERT_TRUE(proxy);
    net::ClientOptions options = trusting();
    options.proxy = net::clientOptions(std::vector<std::string>{std::string(variable) + "=" + (*proxy)->url(),
                                                                "NO_PROXY=other.example,10.0.0.0/8"})
                        .proxy;
    net::Client client = net::client(8s, options);
    ControlAnswer answer;
    auto status = net::request(Context::background(), client, "GET", "https://wallet.korva.example/api/wallet/nodes/control",
                               "tok_0123456789abcdefghijklmnop", net::none, answer);
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_EQ(answer.DesiredState, "running");
    EXPECT_EQ((*proxy)->targets(), std::vector<std::string>{"CONNECT wallet.korva.example:443"});
    auto seen = server->requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().header("Host"), "wallet.korva.example");
    // The proxy learns only the tunnel's end point, never the token.
    EXPECT_EQ(seen.back().header("Authorization"), "Bearer tok_0123456789abcdefghijklmnop");
  }
}

TEST_F(ThroughProxy, LoopbackIsNeverProxied) {
  auto server = serve([](const SeenRequest&) { return Reply::json("{}"); });
  auto proxy = testsupport::ConnectProxy::start(server->port());
  ASSERT_TRUE(proxy);
  net::ClientOptions options = trusting();
  options.proxy.httpsProxy = (*proxy)->url();
  net::Client client = net::client(8s, options);
  for (std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    auto status = net::request(Context::background(), client, "GET",
                               "https://" + host + ":" + std::to_string(server->port()) + "/x", "", net::none, net::none);
    EXPECT_TRUE(status) << status.error().text();
  }
  EXPECT_TRUE((*proxy)->targets().empty());
  EXPECT_EQ(server->requests().size(), 2u);
}

}  // namespace
}  // namespace korva::nettest
