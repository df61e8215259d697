#pragma once
// The substitute's local API as one plain function from a request to an answer: GET /node-status and
// POST /eth/rpc under HTTP basic authentication.
#include <string>
#include <vector>

#include "participant/peer_chain.hpp"
#include "participant/peer_control.hpp"

namespace korva::peer {

inline constexpr std::string_view kNodeStatusPath = "/node-status";
inline constexpr std::string_view kRpcPath = "/eth/rpc";

// From KORVA_REST_API_USERNAME and KORVA_REST_API_PASSWORD; without a password nobody gets in.
struct Credentials {
  std::string user;
  std::string password;
};

struct ApiRequest {
  std::string method;
  std::string target;
  std::string authorization;  // the Authorization header, empty when absent
  std::string body;
};

struct ApiAnswer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type: application/json
};

bool authorised(const Credentials& credentials, std::string_view authorization);

// May move the head (moveHeadOnRead).
ApiAnswer answer(Peer& peer, const Credentials& credentials, const Control& control, const ApiRequest& request);

}  // namespace korva::peer
