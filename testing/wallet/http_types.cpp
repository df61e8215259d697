/*
 * Looks up parts of a request and builds the JSON answers the endpoints share.
 */
#include "wallet/http_types.hpp"

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <cctype>

namespace korva::wallet {

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The unsigned char parameters matter: std::tolower is undefined for negative values other
    // than EOF.
    bool same = key.size() == name.size() && std::ranges::equal(key, name, [](unsigned char a, unsigned char b) {
                  return std::tolower(a) == std::tolower(b);
                });
    if (same) return value;
  }
  return std::nullopt;
}

std::string_view HttpRequest::path() const {
  std::string_view view = target;
  // "/a?x=1" gives "/a"; without a query, find returns npos and the whole target remains. The view
  // must not outlive the request.
  return view.substr(0, view.find('?'));
}

HttpResponse jsonResponse(const boost::json::value& value, int status) {
  return HttpResponse{.status = status, .body = boost::json::serialize(value)};
}

HttpResponse errorResponse(int status, std::string_view text) {
  // Serializing escapes quotes inside text, so messages may contain them.
  return jsonResponse(boost::json::object{{"error", text}}, status);
}

HttpResponse methodNotAllowed(std::string_view allowed) {
  HttpResponse response = errorResponse(405, "method not allowed");
  response.headers.emplace_back("Allow", std::string(allowed));
  return response;
}

}  // namespace korva::wallet
