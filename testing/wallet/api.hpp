#pragma once
// The endpoints companions call: enroll, manifest, control (read and update) and heartbeat.
#include "wallet/http_types.hpp"
#include "wallet/wallet.hpp"

namespace korva::wallet {

HttpResponse handleWalletApi(Wallet& wallet, const HttpRequest& request);

}  // namespace korva::wallet
