#include "dashboard/access.hpp"

#include <array>

namespace korva::dashboard {
namespace {

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace

std::string_view queryValue(std::string_view target, std::string_view name) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) return pair.substr(equals + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// A rebound DNS name reaches this server with its own name in Host, so only the loopback names with
// this server's port pass.
bool Access::hostAllowed(std::string_view host) const {
  const std::string port = ":" + std::to_string(port_);
  return host == "127.0.0.1" + port || host == "localhost" + port;
}

bool Access::originAllowed(std::string_view origin) const {
  const std::string port = ":" + std::to_string(port_);
  return origin == "http://127.0.0.1" + port || origin == "http://localhost" + port;
}

// Compared in time that does not depend on where the texts differ, so the token cannot be learned a
// character at a time.
bool Access::tokenMatches(std::string_view given) const {
  if (given.size() != token_.size() || token_.empty()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ token_[i]);
  }
  return difference == 0;
}

Verdict Access::judge(const RequestFacts& request) const {
  if (!hostAllowed(request.host)) return {403, kWrongHost};
  if (request.origin && !originAllowed(*request.origin)) return {403, kWrongOrigin};
  // A browser that says the request crosses sites is believed even without an Origin.
  if (request.fetchSite && *request.fetchSite == "cross-site") return {403, kWrongOrigin};

  struct Entry {
    std::string_view path;
    std::string_view method;
    Route route;
    bool tokenInQuery;
    bool tokenInHeader;
  };
  // The script and the style sheet hold nothing of this run, so they are served without a token:
  // the page that loads them cannot hand its query on to them.
  static constexpr std::array<Entry, 5> kRoutes{{
      {"/", "GET", Route::page, true, false},
      {"/app.js", "GET", Route::script, false, false},
      {"/app.css", "GET", Route::style, false, false},
      {"/events", "GET", Route::events, true, false},
      {"/command", "POST", Route::command, false, true},
  }};
  const std::string_view path = pathOf(request.target);
  for (const Entry& entry : kRoutes) {
    if (entry.path != path) continue;
    if (entry.method != request.method) return {405, kWrongMethod};
    if (entry.tokenInQuery && !tokenMatches(queryValue(request.target, "token"))) return {403, kWrongToken};
    if (entry.tokenInHeader && !tokenMatches(request.tokenHeader)) return {403, kWrongToken};
    return {200, {}, entry.route, entry.tokenInQuery || entry.tokenInHeader};
  }
  return {404, kNotFound};
}

std::string Access::pageUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_; }

}  // namespace korva::dashboard
