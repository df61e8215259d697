#pragma once
// The operator's endpoints, served on a separate loopback port: mint invitations, replace the served
// manifest, steer nodes (desired state, reward challenges, revocation), read the reports and make
// endpoints fail on purpose or hold their answers back.
#include "wallet/http_types.hpp"
#include "wallet/wallet.hpp"

namespace korva::wallet {

HttpResponse handleAdmin(Wallet& wallet, const HttpRequest& request);

}  // namespace korva::wallet
