/*
 * Answers the companions' HTTP requests and decides whether a relay upgrade may go ahead.
 * handleWalletApi finds the endpoint by path, checks the method, then looks for an injected
 * failure, and only after that turns to the bearer token and the body, so an earlier refusal hides
 * the later ones. The handlers read JSON through objectBody, act on the Wallet, which carries the
 * state between requests, and return a plain HttpResponse. admitRelay takes the same failure and
 * token steps before it looks at the offered subprotocols.
 */
#include "wallet/api.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/json/parse.hpp>

#include "wallet/identifiers.hpp"
#include "wallet/manifest.hpp"

namespace korva::wallet {

namespace {

constexpr std::string_view kUnauthorized = "missing or unknown bearer token";
constexpr std::string_view kMalformedEnrollment = "body must be a JSON object with a text pairingToken and label";
constexpr std::string_view kPairingTokenUnknown = "pairing token unknown";
constexpr std::string_view kPairingTokenExpired = "pairing token expired";
constexpr std::string_view kPairingTokenUsed = "pairing token already used";
constexpr std::string_view kBadDesiredState = "desiredState must be \"running\" or \"stopped\"";
constexpr std::string_view kBadReport = "report must be a JSON object";
constexpr std::string_view kUpgradeOnly = "the relay takes WebSocket upgrades only";
constexpr std::string_view kSubprotocolNotOffered = "the relay speaks only the subprotocol korva-p2p-v1";

// A syntax error lands in ec instead of being thrown. An empty body is such an error, so callers
// get none for it, just as for an array or a bare number.
std::optional<boost::json::object> objectBody(const HttpRequest& request) {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(request.body, ec);
  if (ec || !value.is_object()) return std::nullopt;
  return std::move(value.as_object());
}

// The node whose bearer token the request carries.
Node* authorised(Wallet& wallet, const HttpRequest& request) {
  auto header = request.header("Authorization");
  constexpr std::string_view scheme = "Bearer ";
  // A missing header and another scheme both give the null pointer that callers turn into a 401.
  // For "Bearer abc" the wallet is asked about "abc".
  if (!header || !header->starts_with(scheme)) return nullptr;
  return wallet.nodeForToken(std::string_view(*header).substr(scheme.size()));
}

// Compares whole entries, with letter case. For "GET, POST" and method POST the first round
// compares "GET" and skips the comma and space; the second finds no comma, so substr takes the
// whole rest, "POST".
bool allows(std::string_view allowed, std::string_view method) {
  while (!allowed.empty()) {
    std::size_t comma = allowed.find(", ");
    if (allowed.substr(0, comma) == method) return true;
    allowed = comma == std::string_view::npos ? std::string_view{} : allowed.substr(comma + 2);
  }
  return false;
}

HttpResponse unauthorised() {
  HttpResponse response = errorResponse(401, kUnauthorized);
  response.headers.emplace_back("WWW-Authenticate", "Bearer");
  return response;
}

HttpResponse enroll(Wallet& wallet, const HttpRequest& request) {
  auto body = objectBody(request);
  const boost::json::value* token = body ? body->if_contains("pairingToken") : nullptr;
  const boost::json::value* label = body ? body->if_contains("label") : nullptr;
  // The label may be absent but must be text when present. This check comes before redeem, so a
  // malformed request never touches its pairing token.
  if (token == nullptr || !token->is_string() || (label != nullptr && !label->is_string())) {
    return errorResponse(400, kMalformedEnrollment);
  }
  switch (wallet.pairingTokens().redeem(std::string(token->as_string()), nowMilliseconds())) {
    case Redeemed::unknown: return errorResponse(403, kPairingTokenUnknown);
    case Redeemed::expired: return errorResponse(403, kPairingTokenExpired);
    case Redeemed::used: return errorResponse(403, kPairingTokenUsed);
    case Redeemed::accepted: break;
  }
  // Reached only for an accepted token. A missing label is passed on as an empty string, and the
  // answer reports the label as the node now holds it.
  auto enrolled = wallet.enroll(label == nullptr ? std::string() : std::string(label->as_string()));
  return jsonResponse(boost::json::object{{"nodeId", enrolled.node->id},
                                          {"token", enrolled.token},
                                          {"manifest", wallet.manifest()},
                                          {"nodeLabel", enrolled.node->label}});
}

HttpResponse readControl(Wallet& wallet, Node& node) {
  // Must run before node.challenge is read below, so that a challenge composed now goes out in
  // this same answer.
  if (wallet.autoChallenges()) wallet.composeChallenge(node);
  boost::json::object answer{{"desiredState", node.desiredState}};
  if (node.challenge) answer["rewardChallenge"] = *node.challenge;
  return jsonResponse(answer);
}

HttpResponse updateControl(Wallet& wallet, Node& node, const HttpRequest& request) {
  auto body = objectBody(request);
  const boost::json::value* state = body ? body->if_contains("desiredState") : nullptr;
  if (state == nullptr || !state->is_string() || (state->as_string() != "running" && state->as_string() != "stopped")) {
    return errorResponse(400, kBadDesiredState);
  }
  wallet.setDesiredState(node, std::string(state->as_string()));
  // Answers from the node rather than from the request, so the caller sees the state that is now
  // stored.
  return jsonResponse(boost::json::object{{"desiredState", node.desiredState}});
}

HttpResponse heartbeat(Wallet& wallet, Node& node, const HttpRequest& request) {
  auto body = objectBody(request);
  if (!body) return errorResponse(400, kBadReport);
  // Only the outer shape has been checked: an object with unexpected members still reaches the
  // wallet. The body is moved out and must not be used afterwards.
  wallet.recordReport(node, std::move(*body));
  return jsonResponse(boost::json::object{});
}

}  // namespace

RelayAdmission admitRelay(Wallet& wallet, const HttpRequest& request) {
  // Comes before the token check, so an injected relay failure also reaches callers without a
  // valid token.
  if (Fault fault = wallet.fault("relay"); fault.status != 0) return {nullptr, injectedFailure(fault)};
  Node* node = authorised(wallet, request);
  if (node == nullptr) return {nullptr, unauthorised()};
  // The offered list is a comma-separated token list, possibly spread over several headers.
  bool offered = false;
  // Walks the headers itself because HttpRequest::header returns only the first match, while the
  // offer may continue in a later one.
  for (const auto& [name, value] : request.headers) {
    if (!boost::iequals(name, "Sec-WebSocket-Protocol")) continue;
    std::string_view list = value;
    while (!list.empty()) {
      // For "chat, korva-p2p-v1" the first item is "chat" and the rest " korva-p2p-v1", whose
      // leading space is trimmed before the comparison. The views point into the request, so
      // nothing is copied.
      std::size_t comma = list.find(',');
      std::string_view item = list.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (item == kRelaySubprotocol) offered = true;
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
  }
  if (!offered) return {nullptr, errorResponse(400, kSubprotocolNotOffered)};
  // Callers can rely on one of the two being set: a node without a refusal, or a refusal with a
  // null node.
  return {node, std::nullopt};
}

std::string_view holdName(const HttpRequest& request) {
  std::string_view path = request.path();
  if (path == kEnrollPath) return "enroll";
  if (path == kManifestPath) return "manifest";
  if (path == kHeartbeatPath) return "heartbeat";
  // Any method but POST counts as a read here, even one that handleWalletApi answers with 405.
  // These names must match those in Holds::known, or the endpoint could not be held.
  if (path == kControlPath) return request.method == "POST" ? "control-update" : "control-read";
  return {};
}

HttpResponse handleWalletApi(Wallet& wallet, const HttpRequest& request) {
  struct Endpoint {
    std::string_view path;
    std::string_view name;  // as named in injected failures
    std::string_view allowed;
  };
  static constexpr Endpoint endpoints[] = {
      {kEnrollPath, "enroll", "POST"},
      {kManifestPath, "manifest", "GET"},
      {kControlPath, "control", "GET, POST"},
      {kHeartbeatPath, "heartbeat", "POST"},
  };
  // A relay request that gets here is answered 426 whatever its method, without a look at faults
  // or tokens; admitRelay handles the upgrades. HTTP requires the Upgrade header with this status.
  if (request.path() == kRelayPath) {
    HttpResponse response = errorResponse(426, kUpgradeOnly);
    response.headers.emplace_back("Upgrade", "websocket");
    return response;
  }
  const Endpoint* endpoint = nullptr;
  for (const Endpoint& e : endpoints) {
    if (request.path() == e.path) endpoint = &e;
  }
  if (endpoint == nullptr) return errorResponse(404, kNotFound);
  if (!allows(endpoint->allowed, request.method)) return methodNotAllowed(endpoint->allowed);
  // A wrong method still gets its 405 while a failure is injected, but a missing token does not
  // get its 401. Both control methods share the one name "control", so they fail together.
  if (Fault fault = wallet.fault(endpoint->name); fault.status != 0) return injectedFailure(fault);

  // Enrolling and reading the manifest need no bearer token: a companion receives its token only
  // from the enroll answer. Endpoints below this point require one.
  if (endpoint->name == "enroll") return enroll(wallet, request);
  if (endpoint->name == "manifest") return jsonResponse(wallet.manifest());
  Node* node = authorised(wallet, request);
  if (node == nullptr) return unauthorised();
  if (endpoint->name == "heartbeat") return heartbeat(wallet, *node, request);
  // Only control is left, and allows has let through just GET and POST, so "not GET" means POST.
  return request.method == "GET" ? readControl(wallet, *node) : updateControl(wallet, *node, request);
}

}  // namespace korva::wallet
