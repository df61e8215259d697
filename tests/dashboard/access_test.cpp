/*
 * Puts a table of request facts before Access::judge and checks the HTTP status, the route and
 * whether the token was shown. A row passes only if its Host, origin, token and method all fit:
 * the page and the event stream take the token from the query, the command takes it from a header,
 * and the script and style need none. The other tests cover the page address that hands the token
 * out and the query lookup that finds a value by name.
 */
#include "dashboard/access.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korva::dashboard {
namespace {

// The token that the Access under test is given. kOther has the same length and differs only in
// its last character, so a comparison of a mere prefix would let it through.
const std::string kToken(64, 'a');
const std::string kOther = std::string(63, 'a') + "b";

TEST(Access, JudgesHostOriginTokenAndRoute) {
  struct Case {
    std::string name;
    std::string method;
    std::string target;
    std::string host;
    std::optional<std::string> origin;
    std::optional<std::string> fetchSite;
    std::string tokenHeader;
    // The route is compared only when the status is 200, so rows that expect a refusal leave it at
    // its default.
    int status;
    Route route = Route::page;
  };
  const std::string query = "/?token=" + kToken;
  const std::string events = "/events?token=" + kToken;
  // Some rows pin the order of the checks through their status. A preflight from a foreign origin
  // gets 403, while the same one from the page's own origin gets past that check and fails on its
  // method with 405. An unknown path gets 404 even without a token, so the path is looked at
  // before the token is asked for.
  const std::vector<Case> cases = {
      {"page with its token", "GET", query, "127.0.0.1:8080", {}, {}, "", 200, Route::page},
      {"page by the name localhost", "GET", query, "localhost:8080", {}, {}, "", 200, Route::page},
      {"token among other parameters", "GET", "/?x=1&token=" + kToken + "&y", "127.0.0.1:8080", {}, {}, "", 200},
      {"page without a token", "GET", "/", "127.0.0.1:8080", {}, {}, "", 403},
      {"page with an empty token", "GET", "/?token=", "127.0.0.1:8080", {}, {}, "", 403},
      {"page with another token", "GET", "/?token=" + kOther, "127.0.0.1:8080", {}, {}, "", 403},
      {"page with a token cut short", "GET", "/?token=" + kToken.substr(1), "127.0.0.1:8080", {}, {}, "", 403},
      {"token in a header does not open the page", "GET", "/", "127.0.0.1:8080", {}, {}, kToken, 403},
      {"script without a token", "GET", "/app.js", "127.0.0.1:8080", {}, {}, "", 200, Route::script},
      {"style without a token", "GET", "/app.css", "127.0.0.1:8080", {}, {}, "", 200, Route::style},
      {"events with the token", "GET", events, "127.0.0.1:8080", "http://127.0.0.1:8080", {}, "", 200, Route::events},
      {"events without it", "GET", "/events", "127.0.0.1:8080", {}, {}, "", 403},
      {"rebound name", "GET", query, "attacker.example:8080", {}, {}, "", 403},
      {"rebound name without a port", "GET", query, "attacker.example", {}, {}, "", 403},
      {"another port", "GET", query, "127.0.0.1:8081", {}, {}, "", 403},
      {"no Host", "GET", query, "", {}, {}, "", 403},
      {"a Host with the port in front", "GET", query, "8080:127.0.0.1", {}, {}, "", 403},
      {"another origin", "GET", events, "127.0.0.1:8080", "http://attacker.example", {}, "", 403},
      {"same host, another port as origin", "GET", events, "127.0.0.1:8080", "http://127.0.0.1:9090", {}, "", 403},
      {"https origin", "GET", events, "127.0.0.1:8080", "https://127.0.0.1:8080", {}, "", 403},
      {"null origin", "GET", events, "127.0.0.1:8080", "null", {}, "", 403},
      {"cross-site fetch without an Origin", "GET", events, "127.0.0.1:8080", {}, "cross-site", "", 403},
      {"same-origin fetch", "GET", events, "127.0.0.1:8080", {}, "same-origin", "", 200, Route::events},
      {"command with the token header", "POST", "/command", "127.0.0.1:8080", "http://127.0.0.1:8080", {}, kToken,
       200, Route::command},
      {"command with the token in the query only", "POST", "/command?token=" + kToken, "127.0.0.1:8080",
       "http://127.0.0.1:8080", {}, "", 403},
      {"command with another token", "POST", "/command", "127.0.0.1:8080", {}, {}, kOther, 403},
      {"cross-site form post", "POST", "/command", "127.0.0.1:8080", "http://attacker.example", "cross-site", "", 403},
      {"cross-site post that guessed the token", "POST", "/command", "127.0.0.1:8080", "http://attacker.example", {},
       kToken, 403},
      {"command read by GET", "GET", "/command", "127.0.0.1:8080", {}, {}, kToken, 405},
      {"preflight", "OPTIONS", "/command", "127.0.0.1:8080", "http://attacker.example", {}, "", 403},
      {"preflight from the page's own origin", "OPTIONS", "/command", "127.0.0.1:8080", "http://127.0.0.1:8080", {},
       "", 405},
      {"unknown path", "GET", "/secret", "127.0.0.1:8080", {}, {}, "", 404},
  };
  // One Access judges all the rows, so a verdict must not depend on the requests before it.
  const Access access(8080, kToken);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestFacts facts{.method = c.method, .target = c.target, .host = c.host, .origin = {}, .fetchSite = {},
                       .tokenHeader = c.tokenHeader};
    // Origin and fetchSite are filled only when the row names them; the other rows are judged as
    // requests that did not send that header.
    if (c.origin) facts.origin = *c.origin;
    if (c.fetchSite) facts.fetchSite = *c.fetchSite;
    const Verdict verdict = access.judge(facts);
    EXPECT_EQ(verdict.status, c.status) << verdict.reason;
    if (c.status == 200) {
      EXPECT_EQ(verdict.route, c.route);
      // The script and the style sheet need no token, so fetching them vouches for nobody.
      EXPECT_EQ(verdict.tokenShown, c.route != Route::script && c.route != Route::style);
    }
  }
}

TEST(Access, PageUrlCarriesTheTokenAndTheLoopbackAddress) {
  EXPECT_EQ(Access(4242, kToken).pageUrl(), "http://127.0.0.1:4242/?token=" + kToken);
}

// A missing name, a name without an equals sign and a target without a question mark all give the
// empty string, so a caller cannot tell them from an empty value.
TEST(Access, QueryValueFindsOnlyTheWholeName) {
  EXPECT_EQ(queryValue("/?token=abc", "token"), "abc");
  // The text "token=" already occurs inside "mytoken=abc". The lookup must not stop there but go
  // on to the parameter that has exactly this name, which gives "def".
  EXPECT_EQ(queryValue("/?mytoken=abc&token=def", "token"), "def");
  EXPECT_EQ(queryValue("/?tokens=abc", "token"), "");
  EXPECT_EQ(queryValue("/token=abc", "token"), "");
  EXPECT_EQ(queryValue("/?token", "token"), "");
}

}  // namespace
}  // namespace korva::dashboard
