#include "net/request.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "net_fixture.hpp"

namespace korva::nettest {
namespace {

using namespace std::chrono_literals;
using testsupport::Header;
using testsupport::Reply;
using testsupport::SeenRequest;

constexpr std::string_view kToken = "tok_0123456789abcdefghijklmnop";

// A 200 body of exactly `size` bytes that is valid JSON carrying desiredState "running".
std::string controlOfSize(std::size_t size) {
  std::string head = R"({"desiredState":"running","pad":")";
  std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

class Request : public NetTest {};

TEST_F(Request, SendsOnlyItsOwnHeadersAndTheCompactBody) {
  auto server = serve([](const SeenRequest&) { return Reply::json("{}"); });
  net::Client client = trustingClient(8s);
  // Long enough that a client would normally ask for "100-continue" first.
  Enrolment body{.Label = std::string(2000, 'n'), .PairingToken = "pt"};
  auto status = net::request(Context::background(), client, "POST", server->origin() + "/api/wallet/nodes/enroll",
                             kToken, body, net::none);
  ASSERT_TRUE(status) << status.error().text();

  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/api/wallet/nodes/enroll");
  EXPECT_EQ(seen[0].body, R"({"label":")" + std::string(2000, 'n') + R"(","pairingToken":"pt"})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + std::string(kToken));
  EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(seen[0].body.size()));
  std::set<std::string> names;
  for (const Header& h : seen[0].headers) names.insert(h.name);
  EXPECT_EQ(names, (std::set<std::string>{"Host", "Content-Type", "Content-Length", "Authorization"}));
}

TEST_F(Request, BodilessGetWithoutTokenCarriesContentTypeAndNoAuthorization) {
  auto server = serve([](const SeenRequest&) { return Reply::json(R"({"desiredState":"stopped"})"); });
  net::Client client = trustingClient(8s);
  ControlAnswer answer;
  auto status = net::request(Context::background(), client, "GET", server->origin() + "/api/wallet/nodes/control", "",
                             net::none, answer);
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(answer.DesiredState, "stopped");

  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].count("Authorization"), 0u);
  EXPECT_EQ(seen[0].body, "");
  std::set<std::string> names;
  for (const Header& h : seen[0].headers) names.insert(h.name);
  EXPECT_EQ(names, (std::set<std::string>{"Host", "Content-Type"}));
}

TEST_F(Request, BodilessPostSaysItsLengthIsZero) {
  auto server = serve([](const SeenRequest&) { return Reply::json(""); });
  net::Client client = trustingClient(8s);
  ASSERT_TRUE(net::request(Context::background(), client, "POST", server->origin() + "/x", "", net::none, net::none));
  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Content-Length"), "0");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
}

// How each kind of answer ends a request that expects a control record.
TEST_F(Request, AnswersForARecord) {
  struct Case {
    std::string name;
    Reply reply;
    std::string want;  // empty: success
  };
  std::string location = "Location";
  std::vector<Case> cases{
      {"plain 200", Reply::json(R"({"desiredState":"running"})"), ""},
      {"blank around the value", Reply::json(" \n{\"desiredState\":\"running\"}\r\n\t "), ""},
      {"200 of exactly 65,536 bytes", Reply::json(controlOfSize(65536)), ""},
      {"200 of 65,537 bytes", Reply::json(controlOfSize(65537)), "invalid companion response"},
      {"500 of 65,537 bytes", Reply::json(controlOfSize(65537), 500), "invalid companion response"},
      {"text after the value", Reply::json(R"({"desiredState":"running"} x)"), "invalid companion response"},
      {"second value after the first", Reply::json(R"({"desiredState":"running"}{})"), "invalid companion response"},
      {"empty 200", Reply::json(""), "invalid companion response"},
      {"wrong type", Reply::json(R"({"desiredState":1})"), "invalid companion response"},
      {"not JSON", Reply::json("<html></html>"), "invalid companion response"},
      {"500 short", Reply::json(R"({"error":"x"})", 500), "companion request rejected (HTTP 500)"},
      {"204", Reply{.status = 204}, "companion request rejected (HTTP 204)"},
      {"201 with a record", Reply::json(R"({"desiredState":"running"})", 201), "companion request rejected (HTTP 201)"},
      {"401", Reply::json("{}", 401), "companion request rejected (HTTP 401)"},
      {"302 without a location", Reply{.status = 302}, "companion request rejected (HTTP 302)"},
      {"302 with a location", Reply{.status = 302, .headers = {{location, "/elsewhere"}}}, "companion endpoint unavailable"},
      {"307 with a location", Reply{.status = 307, .headers = {{location, "/elsewhere"}}}, "companion endpoint unavailable"},
      {"308 with an oversized body", Reply{.status = 308, .headers = {{location, "/elsewhere"}}, .body = controlOfSize(70000)},
       "companion endpoint unavailable"},
      {"300 with a location", Reply{.status = 300, .headers = {{location, "/elsewhere"}}},
       "companion request rejected (HTTP 300)"},
  };
  net::Client client = trustingClient(8s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = serve([&](const SeenRequest&) { return c.reply; });
    ControlAnswer answer;
    auto status = net::request(Context::background(), client, "GET", server->origin() + "/control", kToken, net::none, answer);
    if (c.want.empty()) {
      ASSERT_TRUE(status) << status.error().text();
      EXPECT_EQ(answer.DesiredState, "running");
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().text(), c.want);
    }
    // A refused redirect is never followed: the server saw the first request only.
    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/control");
  }
}

TEST_F(Request, WithoutARecordTheBodyOfA200IsDropped) {
  for (std::string body : {"", "not json at all", "{}"}) {
    SCOPED_TRACE(body);
    auto server = serve([&](const SeenRequest&) { return Reply::json(body); });
    net::Client client = trustingClient(8s);
    auto status = net::request(Context::background(), client, "POST", server->origin() + "/heartbeat", kToken,
                               ControlAnswer{.DesiredState = "stopped"}, net::none);
    EXPECT_TRUE(status) << status.error().text();
  }
}

TEST_F(Request, UnusableRequestsSendNothing) {
  struct Case {
    std::string method;
    std::string url;  // "@" stands for the server's origin
    std::string want;
  };
  std::vector<Case> cases{
      {"GET", "", "invalid endpoint"},
      {"GET", "not a url", "invalid endpoint"},
      {"GET", "https://[::1/x", "invalid endpoint"},
      {"GET", "https://127.0.0.1:99999/x", "invalid endpoint"},
      {"GET", "@/with space", "invalid endpoint"},
      {"", "@/x", "invalid endpoint"},
      {"GE T", "@/x", "invalid endpoint"},
      {"GET\r\n", "@/x", "invalid endpoint"},
      {"GET", "ftp://127.0.0.1/x", "companion endpoint unavailable"},
      {"GET", "file:///etc/hostname", "companion endpoint unavailable"},
  };
  auto server = serve([](const SeenRequest&) { return Reply::json("{}"); });
  net::Client client = trustingClient(8s);
  for (const Case& c : cases) {
    std::string url = c.url.starts_with('@') ? server->origin() + c.url.substr(1) : c.url;
    SCOPED_TRACE(c.method + " " + url);
    auto status = net::request(Context::background(), client, c.method, url, "", net::none, net::none);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), c.want);
  }
  EXPECT_EQ(server->connections(), 0u);
}

TEST_F(Request, ATokenThatWouldBreakItsHeaderLineIsNotSent) {
  auto server = serve([](const SeenRequest&) { return Reply::json("{}"); });
  net::Client client = trustingClient(8s);
  auto status = net::request(Context::background(), client, "GET", server->origin() + "/x",
                             "tok_0123456789abcdefghij\r\nX-Forged: 1", net::none, net::none);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "companion endpoint unavailable");
  EXPECT_EQ(server->connections(), 0u);
}

TEST_F(Request, FailuresToReachTheServiceAreUnavailable) {
  net::Client client = trustingClient(2s);
  std::string closedOrigin;
  {
    auto gone = serve([](const SeenRequest&) { return Reply::json("{}"); });
    closedOrigin = gone->origin();
  }
  auto status = net::request(Context::background(), client, "GET", closedOrigin + "/x", "", net::none, net::none);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "companion endpoint unavailable");

  // A server that accepts and never says a word, not even TLS: the time limit ends the wait.
  auto mute = serve([](const SeenRequest&) { return Reply::json("{}"); }, {.handshake = false});
  net::Client quick = trustingClient(500ms);
  status = net::request(Context::background(), quick, "GET", mute->origin() + "/x", "", net::none, net::none);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "companion endpoint unavailable");
}

TEST_F(Request, CertificatesAreCheckedAgainstTheTrustStore) {
  auto server = serve([](const SeenRequest&) { return Reply::json("{}"); });
  net::Client client = net::client(8s);  // the system's store, which knows nothing of the test CA
  auto status = net::request(Context::background(), client, "GET", server->origin() + "/x", "", net::none, net::none);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "companion endpoint unavailable");
  EXPECT_TRUE(server->requests().empty());

  // The same CA named through a trust directory instead of a file.
  std::filesystem::path store = directory.path() / "store";
  ASSERT_TRUE(testsupport::makeTrustDirectory(certificates, store));
  client = net::client(8s, {.trust = {.caDirectory = store.string()}});
  status = net::request(Context::background(), client, "GET", server->origin() + "/x", "", net::none, net::none);
  EXPECT_TRUE(status) << status.error().text();
}

TEST_F(Request, ConnectionsAreReusedBetweenRequests) {
  auto server = serve([](const SeenRequest&) { return Reply::json(R"({"desiredState":"running"})"); });
  net::Client client = trustingClient(8s);
  for (int i = 0; i < 3; ++i) {
    ControlAnswer answer;
    ASSERT_TRUE(net::request(Context::background(), client, "GET", server->origin() + "/c", kToken, net::none, answer));
  }
  // A failed exchange in between must not poison the next one.
  auto rejected = serve([](const SeenRequest&) { return Reply::json("{}", 503); });
  EXPECT_FALSE(net::request(Context::background(), client, "GET", rejected->origin() + "/c", "", net::none, net::none));
  ASSERT_TRUE(net::request(Context::background(), client, "POST", server->origin() + "/c", kToken, net::none, net::none));
  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(server->connections(), 1u);
  EXPECT_EQ(seen[3].method, "POST");
}

TEST_F(Request, AnswersTooSlowForTheTimeLimit) {
  struct Case {
    std::string name;
    Reply reply;
    std::string want;
  };
  std::vector<Case> cases{
      {"head after the limit", Reply{.body = "{}", .delay = 3s}, "companion endpoint unavailable"},
      // The head comes at once; the body is still arriving when the limit strikes.
      {"body still arriving", Reply{.body = controlOfSize(400), .trickleBytes = 20, .tricklePause = 200ms},
       "invalid companion response"},
  };
  net::Client client = trustingClient(1500ms);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = serve([&](const SeenRequest&) { return c.reply; });
    ControlAnswer answer;
    auto status = net::request(Context::background(), client, "GET", server->origin() + "/c", "", net::none, answer);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), c.want);
  }
}

TEST_F(Request, ATrickleThatEndsWithinTheLimitIsRead) {
  auto server = serve([](const SeenRequest&) {
    return Reply{.body = controlOfSize(300), .trickleBytes = 100, .tricklePause = 50ms};
  });
  net::Client client = trustingClient(8s);
  ControlAnswer answer;
  auto status = net::request(Context::background(), client, "GET", server->origin() + "/c", "", net::none, answer);
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(answer.DesiredState, "running");
}

TEST_F(Request, AnEndedContextSendsNothing) {
  auto server = serve([](const SeenRequest&) { return Reply::json("{}"); });
  net::Client client = trustingClient(8s);
  Context cancelled = Context::background().withCancel();
  cancelled.cancel();
  Context expired = Context::background().withDeadline(Context::Clock::now() - 1s);
  for (const Context& context : {cancelled, expired}) {
    auto status = net::request(context, client, "POST", server->origin() + "/x", kToken, Enrolment{}, net::none);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), "companion endpoint unavailable");
  }
  EXPECT_EQ(server->connections(), 0u);
}

TEST_F(Request, CancellingTheContextEndsARequestAtOnce) {
  auto server = serve([](const SeenRequest&) { return Reply{.silent = true}; });
  // A limit no test run reaches: only the cancellation can end this request, so its return is the
  // proof that the cancellation woke the wait.
  net::Client client = trustingClient(24h);
  Context context = Context::background().withCancel();
  std::thread canceller([&] {
    while (server->requests().empty()) std::this_thread::sleep_for(5ms);
    // Past libcurl's own short timers (a 200 ms connection timer), which would otherwise wake the
    // wait by chance and hide a cancellation that does not wake it.
    std::this_thread::sleep_for(600ms);
    context.cancel();
  });
  auto status = net::request(context, client, "GET", server->origin() + "/c", "", net::none, net::none);
  canceller.join();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "companion endpoint unavailable");
}

TEST_F(Request, CancellingDuringTheBodyIsAFailedRead) {
  std::atomic<bool> headSent = false;
  auto server = serve([&](const SeenRequest&) {
    headSent = true;
    return Reply{.body = controlOfSize(400), .trickleBytes = 1, .tricklePause = 100ms};
  });
  net::Client client = trustingClient(30s);
  Context context = Context::background().withCancel();
  std::thread canceller([&] {
    while (!headSent) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(300ms);  // well into the body
    context.cancel();
  });
  auto status = net::request(context, client, "GET", server->origin() + "/c", "", net::none, net::none);
  canceller.join();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "invalid companion response");
}

TEST_F(Request, TheContextDeadlineBoundsTheWait) {
  auto server = serve([](const SeenRequest&) { return Reply{.silent = true}; });
  // A client limit no test run reaches: only the context's deadline can end this request.
  net::Client client = trustingClient(24h);
  auto status = net::request(Context::background().withTimeout(300ms), client, "GET", server->origin() + "/c", "",
                             net::none, net::none);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "companion endpoint unavailable");
}

}  // namespace
}  // namespace korva::nettest
