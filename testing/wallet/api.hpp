#pragma once
// The endpoints companions call: enroll, manifest, control (read and update) and heartbeat.
#include <optional>

#include "wallet/http_types.hpp"
#include "wallet/wallet.hpp"

namespace korva::wallet {

HttpResponse handleWalletApi(Wallet& wallet, const HttpRequest& request);

// The name under which a request's answer can be held (Holds::known), or empty when it cannot.
std::string_view holdName(const HttpRequest& request);

// A WebSocket upgrade request to the relay: the node it comes from, or the answer that refuses it
// (an injected failure, 401 for a missing or unknown token, 400 when "korva-p2p-v1" is not offered).
struct RelayAdmission {
  Node* node = nullptr;
  std::optional<HttpResponse> refusal;
};
RelayAdmission admitRelay(Wallet& wallet, const HttpRequest& request);

}  // namespace korva::wallet
