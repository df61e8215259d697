/*
 * Serves the operator's requests under /admin/ by reading or changing the Wallet passed in.
 * handleAdmin() picks a handler by the exact path, or finds the node named in the path and passes
 * it to nodeAction(). Handlers check the method, read the body through parseBody() and check what
 * they need of it before they change the wallet, so a request answered with 400 has changed
 * nothing. Most changes are answered with the state read back afterwards, which lets a test see
 * the effect without a second request.
 */
#include "wallet/admin.hpp"

#include <boost/json/parse.hpp>
#include <utility>
#include <vector>

#include "wallet/identifiers.hpp"
#include "wallet/manifest.hpp"
#include "wallet/monetary_policy.hpp"
#include "wallet/reward.hpp"

namespace korva::wallet {

namespace {

constexpr std::string_view kNoSuchNode = "no such node";
constexpr std::string_view kNeedsObject = "body must be a JSON object";
constexpr std::string_view kNeedsState = "body must be {\"desiredState\": <text>}";
constexpr std::string_view kBadLifetime = "lifetimeSeconds must be an integer";
constexpr std::string_view kBadPath = "path must be a text";
// These names repeat the test in faults(). A new endpoint has to go into both, or the message
// would mislead the caller.
constexpr std::string_view kBadFaults =
    "faults map endpoint names (enroll, manifest, control, heartbeat, relay) to statuses or "
    "{\"status\": N, \"bodyBytes\": M}";
constexpr std::string_view kBadChallengeInput = "accountScope, headNumber and headHash must be texts, issuedAtMs an integer";
constexpr std::string_view kNoHead = "no head known for this node: give headNumber and headHash";
constexpr std::string_view kBadAuto = "body must be {\"auto\": true|false}";
// holds() checks against Holds::known and Holds::kLongest, while the names and the limit are
// written out here, so a change there must be carried into this text.
constexpr std::string_view kBadHolds =
    "holds map endpoint names (enroll, manifest, control-read, control-update, heartbeat) to milliseconds, "
    "0 to 600000; 0 releases";
// The upper bound is written out here, but adoptMonetaryFork() checks against
// kLargestActivationPin; the two must agree.
constexpr std::string_view kBadPinBody = "body must be {\"activationPin\": 1 to 2147483647}";

// `ok` is separate because a failed parse leaves `value` null, and the valid JSON text null does
// so too.
struct Parsed {
  bool ok = false;
  boost::json::value value;
};

Parsed parseBody(const HttpRequest& request, bool emptyIsObject) {
  // With `emptyIsObject`, a body that is empty or only white space counts as {}, for requests
  // whose fields are all optional. Without it such a body fails to parse, since JSON needs a
  // value.
  if (emptyIsObject && request.body.find_first_not_of(" \t\r\n") == std::string::npos) {
    return {true, boost::json::object{}};
  }
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(request.body, ec);
  return {!ec, std::move(value)};
}

boost::json::object describe(const Node& node) {
  boost::json::object out{{"nodeId", node.id},
                          {"nodeLabel", node.label},
                          {"desiredState", node.desiredState},
                          {"revoked", node.tokenHash.empty()},
                          {"enrolledAtMs", node.enrolledAt},
                          {"headNumber", node.headNumber},
                          {"headHash", node.headHash},
                          {"peerId", node.peerId},
                          {"acceptedHeartbeats", node.acceptedHeartbeats}};
  // The key is left out when the node has no challenge, rather than sent as null.
  if (node.challenge) out["rewardChallenge"] = *node.challenge;
  return out;
}

boost::json::array describeNodes(const Wallet& wallet) {
  boost::json::array list;
  for (const Node& node : wallet.nodes()) list.push_back(describe(node));
  return list;
}

HttpResponse mintInvitation(Wallet& wallet, const HttpRequest& request) {
  // Both fields are optional, so an empty body is enough: it mints an invitation with a lifetime
  // of 300 seconds at the default path.
  Parsed body = parseBody(request, true);
  if (!body.ok || !body.value.is_object()) return errorResponse(400, kNeedsObject);
  const auto& options = body.value.as_object();
  std::int64_t lifetime = 300;
  if (const auto* value = options.if_contains("lifetimeSeconds")) {
    // Only a JSON integer passes: 600 is taken, while 600.0 and "600" are refused.
    if (!value->is_int64()) return errorResponse(400, kBadLifetime);
    lifetime = value->as_int64();
  }
  const auto* pathValue = options.if_contains("path");
  if (pathValue != nullptr && !pathValue->is_string()) return errorResponse(400, kBadPath);
  // Minting comes before the path is chosen, because the default path is worked out from the
  // invitation. Both fields have been checked by now, so a malformed request mints nothing.
  auto invitation = wallet.pairingTokens().mint(wallet.origin(), lifetime);
  if (!invitation) return errorResponse(500, invitation.error().text());
  std::filesystem::path path = pathValue != nullptr ? std::filesystem::path(std::string(pathValue->as_string()))
                                                    : defaultInvitationPath(wallet.stateDir(), *invitation);
  if (auto written = writeInvitation(path, *invitation); !written) return errorResponse(500, written.error().text());
  return jsonResponse(boost::json::object{{"path", path.string()}, {"invitation", *invitation}});
}

HttpResponse manifest(Wallet& wallet, const HttpRequest& request) {
  if (request.method == "GET") return jsonResponse(wallet.manifest());
  if (request.method == "DELETE") {
    wallet.resetManifest();
    return jsonResponse(wallet.manifest());
  }
  if (request.method != "PUT") return methodNotAllowed("GET, PUT, DELETE");
  Parsed body = parseBody(request, false);
  if (!body.ok || !body.value.is_object()) return errorResponse(400, kNeedsObject);
  // The object takes the place of the whole manifest; it is not merged, so a key left out of the
  // body is not carried over from the old one.
  wallet.replaceManifest(std::move(body.value.as_object()));
  return jsonResponse(wallet.manifest());
}

HttpResponse autoChallenges(Wallet& wallet, const HttpRequest& request) {
  if (request.method == "PUT") {
    Parsed body = parseBody(request, false);
    // Stays null when the body is not JSON, is not an object or lacks "auto", so that the one
    // check below covers all three cases.
    const boost::json::value* on = body.ok && body.value.is_object() ? body.value.as_object().if_contains("auto") : nullptr;
    if (on == nullptr || !on->is_bool()) return errorResponse(400, kBadAuto);
    wallet.setAutoChallenges(on->as_bool());
  } else if (request.method != "GET") {
    return methodNotAllowed("GET, PUT");
  }
  // Reached by GET directly and by PUT after the change, so both tell the setting now in force.
  return jsonResponse(boost::json::object{{"auto", wallet.autoChallenges()}});
}

// Adds the service's monetary fork at the given pin (and the replay policy it needs) to the manifest
// served now, as an upgrade companions may adopt.
HttpResponse adoptMonetaryFork(Wallet& wallet, const HttpRequest& request) {
  if (request.method != "PUT") return methodNotAllowed("PUT");
  Parsed body = parseBody(request, false);
  const boost::json::value* pin =
      body.ok && body.value.is_object() ? body.value.as_object().if_contains("activationPin") : nullptr;
  // The order matters: the sign is checked before the cast, since -1 cast to an unsigned type
  // would become a huge number. 0 is refused, 1 and kLargestActivationPin itself are accepted.
  if (pin == nullptr || !pin->is_int64() || pin->as_int64() < 1 ||
      static_cast<std::uint64_t>(pin->as_int64()) > kLargestActivationPin) {
    return errorResponse(400, kBadPinBody);
  }
  // The fork is added to a local object and then put in place through replaceManifest(), the same
  // way a PUT to /admin/manifest goes. What the manifest already holds is the starting point.
  boost::json::object manifest = wallet.manifest();
  addMonetaryFork(manifest, wallet.genesis(), static_cast<std::uint64_t>(pin->as_int64()));
  wallet.replaceManifest(std::move(manifest));
  return jsonResponse(wallet.manifest());
}

HttpResponse faults(Wallet& wallet, const HttpRequest& request) {
  if (request.method == "GET") return jsonResponse(wallet.faults());
  if (request.method != "PUT") return methodNotAllowed("GET, PUT");
  Parsed body = parseBody(request, false);
  if (!body.ok || !body.value.is_object()) return errorResponse(400, kBadFaults);
  std::vector<std::pair<std::string, Fault>> wanted;
  // Collects first and applies later. With {"enroll": 503, "other": 500} the second name is
  // refused, and the enroll fault has not been set either.
  for (const auto& [name, value] : body.value.as_object()) {
    bool known = name == "enroll" || name == "manifest" || name == "control" || name == "heartbeat" || name == "relay";
    auto fault = parseFault(value);
    if (!known || !fault) return errorResponse(400, kBadFaults);
    wanted.emplace_back(std::string(name), *fault);
  }
  // Only endpoints named in the body are passed on, so setting one fault does not require
  // repeating the others.
  for (auto& [name, fault] : wanted) wallet.setFault(std::move(name), fault);
  return jsonResponse(wallet.faults());
}

// Holds back the answers of the named endpoints for the given milliseconds (0 releases), so that a
// test can act while a companion waits on one; DELETE releases them all.
HttpResponse holds(Wallet& wallet, const HttpRequest& request) {
  if (request.method == "DELETE") {
    wallet.holds().releaseAll();
  } else if (request.method == "PUT") {
    Parsed body = parseBody(request, false);
    if (!body.ok || !body.value.is_object()) return errorResponse(400, kBadHolds);
    // A first pass only checks. With {"manifest": 5000, "heartbeat": -1} the negative length is
    // refused before the second pass could hold the manifest back.
    for (const auto& [name, length] : body.value.as_object()) {
      if (!Holds::known(name) || !length.is_int64() || length.as_int64() < 0 ||
          length.as_int64() > Holds::kLongest.count()) {
        return errorResponse(400, kBadHolds);
      }
    }
    for (const auto& [name, length] : body.value.as_object()) {
      // Lengths are known to lie between 0 and Holds::kLongest here, both included; a length of 0
      // goes through the same call and releases the endpoint.
      wallet.holds().hold(std::string(name), std::chrono::milliseconds(length.as_int64()));
    }
  } else if (request.method != "GET") {
    return methodNotAllowed("GET, PUT, DELETE");
  }
  // GET, PUT and DELETE all end here, so each answers with the holds as they stand after the
  // request.
  return jsonResponse(wallet.holds().describe());
}

HttpResponse relay(Wallet& wallet, const HttpRequest& request) {
  // Reads the script and the sessions when called, not when defined, so calling it after a change
  // reports the new script.
  auto current = [&] {
    return jsonResponse(boost::json::object{{"script", describe(wallet.relayScript())},
                                            {"sessions", wallet.relaySessions().describe()}});
  };
  if (request.method == "GET") return current();
  if (request.method == "DELETE") {
    // relayScript() gives access to the wallet's own script, so this assignment puts the default
    // one in force. Sessions are not reset here; /admin/relay/reset does that.
    wallet.relayScript() = RelayScript{};
    return current();
  }
  if (request.method != "PUT") return methodNotAllowed("GET, PUT, DELETE");
  Parsed body = parseBody(request, false);
  // A body that is not JSON is passed on as a null value, so that both cases go through the script
  // parser and share the error answer below.
  auto script = body.ok ? parseRelayScript(body.value) : parseRelayScript(boost::json::value());
  if (!script) return errorResponse(400, script.error().text());
  wallet.relayScript() = std::move(*script);
  return current();
}

// A challenge composed by the service itself from its own data and the node's latest reported head.
HttpResponse composeChallenge(Wallet& wallet, Node& node, const boost::json::object& input) {
  // Tells three cases apart: a missing key gives the fallback, a text gives itself, and any other
  // type gives none. A headNumber sent as the number 12 is thus refused rather than silently
  // replaced by the node's own.
  auto textOr = [&](std::string_view key, std::string fallback) -> std::optional<std::string> {
    const auto* value = input.if_contains(key);
    if (value == nullptr) return fallback;
    if (!value->is_string()) return std::nullopt;
    return std::string(value->as_string());
  };
  auto scope = textOr("accountScope", randomHex(32));
  // Each part falls back by itself. A caller may give only headNumber, and the hash is then the
  // one the node last reported, so the two need not belong to the same block.
  auto headNumber = textOr("headNumber", node.headNumber);
  auto headHash = textOr("headHash", node.headHash);
  std::int64_t issuedAt = nowMilliseconds();
  if (const auto* value = input.if_contains("issuedAtMs")) {
    if (!value->is_int64()) return errorResponse(400, kBadChallengeInput);
    issuedAt = value->as_int64();
  }
  if (!scope || !headNumber || !headHash) return errorResponse(400, kBadChallengeInput);
  // Comes after the type check, so 400 means a malformed request and 409 a well-formed one for
  // which no head is known. An empty text sent by the caller ends here as well.
  if (headNumber->empty() || headHash->empty()) return errorResponse(409, kNoHead);
  // The nonce is drawn anew on each call, so two challenges composed from the same input still
  // differ. The origin, genesis hash and node id come from the service's own data and cannot be
  // set through the body.
  Statement statement{.origin = wallet.origin(),
                      .chainId = kChainId,
                      .genesisHash = wallet.genesis(),
                      .accountScope = *scope,
                      .nodeId = node.id,
                      .headNumber = *headNumber,
                      .headHash = *headHash,
                      .nonce = randomHex(32),
                      .issuedAt = issuedAt};
  boost::json::object challenge = rewardChallenge(statement);
  // Stored with the node first, then returned. Unlike the other node actions, the answer is the
  // challenge itself, not the node's description.
  wallet.setChallenge(node, challenge);
  return jsonResponse(challenge);
}

HttpResponse nodeAction(Wallet& wallet, Node& node, std::string_view action, const HttpRequest& request) {
  // Both /admin/nodes/<id> and the same path with a trailing slash arrive with an empty action and
  // describe the node.
  if (action.empty()) {
    if (request.method != "GET") return methodNotAllowed("GET");
    return jsonResponse(describe(node));
  }
  if (action == "desired-state") {
    if (request.method != "PUT") return methodNotAllowed("PUT");
    Parsed body = parseBody(request, false);
    const boost::json::value* state =
        body.ok && body.value.is_object() ? body.value.as_object().if_contains("desiredState") : nullptr;
    // Any text is accepted here, so that a test can send a companion a state it must refuse.
    if (state == nullptr || !state->is_string()) return errorResponse(400, kNeedsState);
    wallet.setDesiredState(node, std::string(state->as_string()));
    return jsonResponse(describe(node));
  }
  if (action == "reward-challenge") {
    // Handled before the body is parsed, so removing a challenge needs no body.
    if (request.method == "DELETE") {
      wallet.setChallenge(node, std::nullopt);
      return jsonResponse(describe(node));
    }
    // Only POST may come with an empty body, because composeChallenge() has a fallback for every
    // input. PUT has to carry the challenge as an object.
    Parsed body = parseBody(request, request.method == "POST");
    if (!body.ok || !body.value.is_object()) return errorResponse(400, kNeedsObject);
    if (request.method == "POST") return composeChallenge(wallet, node, body.value.as_object());
    if (request.method != "PUT") return methodNotAllowed("PUT, POST, DELETE");
    // No field is checked, so a test can hand a companion a malformed or mismatched challenge.
    // POST is the way to get one composed from the service's data.
    wallet.setChallenge(node, std::move(body.value.as_object()));  // served exactly as given
    return jsonResponse(describe(node));
  }
  if (action == "revoke") {
    if (request.method != "POST") return methodNotAllowed("POST");
    wallet.revoke(node);
    // The description is made after the revocation; its "revoked" is worked out from whether the
    // node's token hash is empty.
    return jsonResponse(describe(node));
  }
  return errorResponse(404, kNotFound);
}

}  // namespace

HttpResponse handleAdmin(Wallet& wallet, const HttpRequest& request) {
  std::string_view path = request.path();
  if (path == "/admin/state") {
    if (request.method != "GET") return methodNotAllowed("GET");
    return jsonResponse(boost::json::object{{"origin", wallet.origin()},
                                            {"genesisHash", wallet.genesis()},
                                            {"manifest", wallet.manifest()},
                                            {"nodes", describeNodes(wallet)},
                                            {"reportCount", wallet.reports().size()},
                                            {"heartbeatCount", wallet.heartbeats().size()},
                                            {"autoRewardChallenges", wallet.autoChallenges()},
                                            {"faults", wallet.faults()}});
  }
  if (path == "/admin/invitations") {
    if (request.method != "POST") return methodNotAllowed("POST");
    return mintInvitation(wallet, request);
  }
  if (path == "/admin/manifest") return manifest(wallet, request);
  if (path == "/admin/faults") return faults(wallet, request);
  if (path == "/admin/holds") return holds(wallet, request);
  if (path == "/admin/monetary-fork") return adoptMonetaryFork(wallet, request);
  if (path == "/admin/reward-challenges") return autoChallenges(wallet, request);
  if (path == "/admin/heartbeats") {
    if (request.method != "GET") return methodNotAllowed("GET");
    return jsonResponse(wallet.heartbeats());
  }
  // Paths are compared whole, so /admin/relay/reset does not match here and reaches its own branch
  // below.
  if (path == "/admin/relay") return relay(wallet, request);
  if (path == "/admin/relay/reset") {
    if (request.method != "POST") return methodNotAllowed("POST");
    return jsonResponse(boost::json::object{{"reset", wallet.relaySessions().resetOpen()}});
  }
  if (path == "/admin/reports") {
    if (request.method != "GET") return methodNotAllowed("GET");
    return jsonResponse(wallet.reports());
  }
  if (path == "/admin/nodes") {
    if (request.method != "GET") return methodNotAllowed("GET");
    return jsonResponse(describeNodes(wallet));
  }
  constexpr std::string_view nodesPrefix = "/admin/nodes/";
  // The prefix ends in a slash, so the plain list path /admin/nodes does not match it.
  if (path.starts_with(nodesPrefix)) {
    std::string_view rest = path.substr(nodesPrefix.size());
    std::size_t slash = rest.find('/');
    // For "n1/revoke" the slash is at 2, giving id "n1" and action "revoke". For "n1" there is no
    // slash, substr takes the whole rest as the id, and the action is empty. A further slash stays
    // in the action, which then matches none and gets 404.
    std::string_view id = rest.substr(0, slash);
    std::string_view action = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    Node* node = wallet.node(id);
    // The node is looked up before the action is considered, so an unknown id gets this answer
    // whatever action or method came with it.
    if (node == nullptr) return errorResponse(404, kNoSuchNode);
    return nodeAction(wallet, *node, action, request);
  }
  return errorResponse(404, kNotFound);
}

}  // namespace korva::wallet
