/*
 * Answers one API request of the substitute participant, either a node status read or a JSON-RPC
 * call. Path, method and credentials are checked in that order, so an unknown path gets 404 even
 * without a login. The control settings are applied last and can alter any answer, errors
 * included.
 */
#include "participant/peer_api.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "encoding/rfc4648.hpp"
#include "platform/process_environment.hpp"

namespace korva::peer {
namespace {

constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string errorBody(std::string_view text) { return boost::json::serialize(boost::json::object{{"error", text}}); }

bool caseInsensitiveEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

bool authorised(const Credentials& credentials, std::string_view authorization) {
  // Without a configured password every request is refused, even one that sends an empty password.
  if (credentials.password.empty()) return false;
  std::size_t space = authorization.find(' ');
  if (space == std::string_view::npos || !caseInsensitiveEqual(authorization.substr(0, space), "Basic")) return false;
  auto decoded = encoding::rfc4648Decode(authorization.substr(space + 1), kBase64, encoding::Padding::required);
  if (!decoded) return false;
  // User "u" with password "p" must send "Basic dTpw", the base64 of "u:p".
  return std::string(decoded->begin(), decoded->end()) == credentials.user + ":" + credentials.password;
}

ApiAnswer answer(Peer& peer, const Credentials& credentials, const Control& control, const ApiRequest& request) {
  std::string_view path = request.target;
  // Drops the query; without a '?' the whole target stays.
  path = path.substr(0, path.find('?'));
  ApiAnswer out;
  if (path != kNodeStatusPath && path != kRpcPath) {
    out = {404, errorBody("not found"), {}};
  } else if ((path == kNodeStatusPath && request.method != "GET") || (path == kRpcPath && request.method != "POST")) {
    out = {405, errorBody("method not allowed"), {{"Allow", path == kNodeStatusPath ? "GET" : "POST"}}};
  } else if (!authorised(credentials, request.authorization)) {
    out = {401, errorBody("unauthorized"), {{"WWW-Authenticate", "Basic realm=\"korva-substitute-participant\""}}};
  } else if (path == kNodeStatusPath) {
    out.body = boost::json::serialize(nodeStatus(peer, control, platform::residentMemoryBytes()));
    // The body is already serialised, so the move first shows in a later answer.
    if (control.moveHeadOnRead) ++peer.head;
  } else {
    boost::system::error_code ec;
    boost::json::value call = boost::json::parse(request.body, ec);
    if (ec) {
      // The id is null because a body that does not parse yields none to echo.
      out = {400, boost::json::serialize(boost::json::object{
                      {"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "parse error"}}}}),
             {}};
    } else {
      out.body = boost::json::serialize(rpcAnswer(peer, control, call));
    }
  }
  // Replaces the status alone; body and headers stay as chosen above.
  if (control.httpStatus) out.status = *control.httpStatus;
  // Pads and never cuts: a 100-byte body with answerBytes 4096 gains 3996 spaces, which JSON
  // allows after the value.
  if (control.answerBytes && out.body.size() < *control.answerBytes) out.body.resize(*control.answerBytes, ' ');
  return out;
}

}  // namespace korva::peer
