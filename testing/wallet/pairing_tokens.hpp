#pragma once
// Pairing tokens and the invitation files that carry them. The tokens live as files under
// <state-dir>/pairing-tokens, named by the SHA-256 of the token, so that `invite` can mint them while
// the service runs (or before it starts) and the service redeems them without sharing memory.
// Redeeming renames the file, which only one caller can win.
#include <boost/json/object.hpp>
#include <filesystem>
#include <string>

#include "core/error.hpp"

namespace korva::wallet {

inline constexpr std::int64_t kInvitationVersion = 1;

enum class Redeemed { accepted, unknown, expired, used };

class PairingTokens {
 public:
  explicit PairingTokens(std::filesystem::path stateDir);

  // A fresh token valid for `lifetimeSeconds` from now, and its invitation:
  // {"version":1,"walletOrigin":origin,"pairingToken":token,"expiresAt":<unix ms>}.
  Result<boost::json::object> mint(const std::string& origin, std::int64_t lifetimeSeconds);
  // Consumes the token when it is known, unexpired and unused.
  Redeemed redeem(const std::string& token, std::int64_t nowMilliseconds);

 private:
  std::filesystem::path directory_;
};

// Where an invitation goes when nobody names a file: <state-dir>/invitations/invitation-<id>.json.
std::filesystem::path defaultInvitationPath(const std::filesystem::path& stateDir, const boost::json::object& invitation);
Status writeInvitation(const std::filesystem::path& path, const boost::json::object& invitation);

}  // namespace korva::wallet
