#pragma once
// Requests and answers as plain values, so that the service's endpoints are ordinary functions and
// the HTTP machinery stays in one file.
#include <boost/json/value.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korva::wallet {

struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;  // compared without letter case
  std::string_view path() const;  // the target without its query
};

struct HttpResponse {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type is application/json
};

using Route = std::function<HttpResponse(const HttpRequest&)>;

HttpResponse jsonResponse(const boost::json::value& value, int status = 200);
// {"error": text}
HttpResponse errorResponse(int status, std::string_view text);
// The 404 answer's text, of the API and of the operator plane alike.
inline constexpr std::string_view kNotFound = "not found";
HttpResponse methodNotAllowed(std::string_view allowed);

}  // namespace korva::wallet
