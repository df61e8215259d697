#include "net/transfer.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "net/request.hpp"
#include "net_fixture.hpp"

namespace korva::nettest {
namespace {

using namespace std::chrono_literals;
using testsupport::Reply;
using testsupport::SeenRequest;

class Transfer : public NetTest {};

TEST_F(Transfer, BasicAuthenticationForTheLocalInterface) {
  auto server = serve([](const SeenRequest&) { return Reply::json(R"({"chainId":3133707})"); });
  net::Client client = trustingClient(2s);
  std::string url = server->origin() + "/node-status";
  net::Outgoing outgoing{.method = "GET", .url = url,
                         .basic = net::BasicCredentials{.user = "korva-vesk-local", .password = "pw"}};
  auto answer = net::transfer(Context::background(), client, outgoing);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, R"({"chainId":3133707})");
  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  // base64("korva-vesk-local:pw")
  EXPECT_EQ(seen[0].header("Authorization"), "Basic a29ydmEtdmVzay1sb2NhbDpwdw==");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
}

TEST_F(Transfer, ReportsWhereAnExchangeFailed) {
  struct Case {
    std::string name;
    Reply reply;
    std::variant<int, net::Failure> want;  // the status, or the failure
  };
  std::vector<Case> cases{
      {"a non-200 answer is still an answer", Reply::json("{}", 404), 404},
      {"refused redirect", Reply{.status = 301, .headers = {{"Location", "https://127.0.0.1:1/"}}}, net::Failure::noAnswer},
      {"oversized", Reply{.body = std::string(net::kLargestBody + 1, ' ')}, net::Failure::badBody},
      {"largest body", Reply{.body = std::string(net::kLargestBody, ' ')}, 200},
  };
  net::Client client = trustingClient(8s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = serve([&](const SeenRequest&) { return c.reply; });
    auto answer = net::transfer(Context::background(), client, {.method = "GET", .url = server->origin() + "/"});
    if (std::holds_alternative<int>(c.want)) {
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, std::get<int>(c.want));
      EXPECT_EQ(answer->body, c.reply.body);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), std::get<net::Failure>(c.want));
    }
  }
}

// A setting the library refuses (a path past its input limit) sends nothing, names the option for a
// diagnosis, and reaches the wallet request client's user as the same text as any missing answer.
TEST_F(Transfer, ARefusedOptionIsNamedButNotShown) {
  net::ClientOptions options = trusting();
  options.trust.caFile = std::string(8'000'001, 'a');
  net::Client client = net::client(2s, options);
  auto answer = net::transfer(Context::background(), client, {.method = "GET", .url = "https://127.0.0.1:1/"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), net::Failure::noAnswer);
  EXPECT_EQ(answer.error().refusedOption, "CURLOPT_CAINFO");
  auto status = net::request(Context::background(), client, "GET", "https://127.0.0.1:1/", "", net::none, net::none);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), net::kEndpointUnavailable);
}

TEST_F(Transfer, AMovedFromClientFailsCleanly) {
  net::Client first = trustingClient(2s);
  net::Client second = std::move(first);
  auto answer = net::transfer(Context::background(), first, {.method = "GET", .url = "https://127.0.0.1:1/"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), net::Failure::noAnswer);
}

}  // namespace
}  // namespace korva::nettest
