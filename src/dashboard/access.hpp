#pragma once
// Who may talk to the dashboard. It listens on loopback only, but any web page the user opens could
// still aim a request at it: by a form post, by a script on a rebound DNS name that resolves to
// 127.0.0.1, or by guessing the port. So every request must name this very server as its Host, come
// from the dashboard's own origin when it says where it comes from, and carry the access token that
// only the printed URL holds (in the query for the page and its event stream, which a browser
// cannot give a header, and in a header for every command, which no cross-site form can set).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korva::dashboard {

inline constexpr std::string_view kTokenHeader = "X-Korva-Token";

// The parts of a request that decide whether it is let in.
struct RequestFacts {
  std::string_view method;                  // "GET", "POST", ...
  std::string_view target;                  // path and query as sent
  std::string_view host;                    // the Host header; empty when absent
  std::optional<std::string_view> origin;   // the Origin header when sent
  std::optional<std::string_view> fetchSite;  // the Sec-Fetch-Site header when sent
  std::string_view tokenHeader;             // the X-Korva-Token header; empty when absent
};

enum class Route { page, script, style, events, command };

struct Verdict {
  int status = 200;            // 200: let in; otherwise the status to answer with
  std::string_view reason;     // why not, as plain text for the answer's body
  Route route = Route::page;   // where it goes when let in
  bool tokenShown = false;     // let in on the token: only such a request vouches for its connection
};

inline constexpr std::string_view kWrongHost = "this server answers only to its own loopback address";
inline constexpr std::string_view kWrongOrigin = "requests from other origins are refused";
inline constexpr std::string_view kWrongToken = "a valid access token is needed";
inline constexpr std::string_view kNotFound = "no such page";
inline constexpr std::string_view kWrongMethod = "method not allowed here";

class Access {
 public:
  Access(std::uint16_t port, std::string token) : port_(port), token_(std::move(token)) {}

  Verdict judge(const RequestFacts& request) const;

  // The URL to print and open: the page with its token.
  std::string pageUrl() const;

 private:
  bool hostAllowed(std::string_view host) const;
  bool originAllowed(std::string_view origin) const;
  bool tokenMatches(std::string_view given) const;

  std::uint16_t port_;
  std::string token_;
};

// The value of `name` in the query of `target`, as sent (the token is plain hex, so no decoding is
// needed); empty when it is not there.
std::string_view queryValue(std::string_view target, std::string_view name);

}  // namespace korva::dashboard
