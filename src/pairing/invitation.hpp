#pragma once
// The invitation file a user downloads from the wallet and hands to `pair`.
#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "core/settings.hpp"
#include "json/schema.hpp"
#include "pairing/expiry.hpp"

namespace korva::pairing {

inline constexpr std::string_view kInvitationUnreadable = "invitation unreadable";
inline constexpr std::string_view kInvalidInvitation = "invalid wallet invitation";
inline constexpr std::string_view kInvitationLifetime = "invitation expired or has invalid lifetime";

inline constexpr std::size_t kMaxInvitationBytes = 16384;
inline constexpr std::int64_t kMaxInvitationLifetimeSeconds = 300;

struct Invitation {
  std::int64_t Version = 0;
  std::string WalletOrigin;
  std::string PairingToken;
  json::Raw ExpiresAt;
};

}  // namespace korva::pairing

namespace korva {

template <>
struct json::Schema<pairing::Invitation> {
  static constexpr auto fields =
      std::tuple{field("version", &pairing::Invitation::Version), field("walletOrigin", &pairing::Invitation::WalletOrigin),
                 field("pairingToken", &pairing::Invitation::PairingToken), field("expiresAt", &pairing::Invitation::ExpiresAt)};
};

}  // namespace korva

namespace korva::pairing {

// Reads the invitation file and accepts it only for this wallet origin, with a token-shaped pairing
// token and an instant strictly after `now` and at most five minutes after it.
Result<Invitation> readInvitation(const std::string& path, const Settings& settings, Instant now);

// The same acceptance for the file's bytes, already read.
Result<Invitation> parseInvitation(std::string_view text, const Settings& settings, Instant now);

}  // namespace korva::pairing
