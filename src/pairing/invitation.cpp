#include "pairing/invitation.hpp"

#include <fstream>

#include "json/decode.hpp"
#include "pairing/token_shape.hpp"

namespace korva::pairing {

Result<Invitation> readInvitation(const std::string& path, const Settings& settings, Instant now) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail(kInvitationUnreadable);
  // One byte past the limit is read so that a longer file is recognised.
  std::string bytes(kMaxInvitationBytes + 1, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (file.bad() || (!file && !file.eof())) return fail(kInvitationUnreadable);
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  if (bytes.size() > kMaxInvitationBytes) return fail(kInvitationUnreadable);

  auto invitation = json::decode<Invitation>(bytes);
  if (!invitation || invitation->Version != 1 || invitation->WalletOrigin != settings.walletOrigin ||
      !tokenShaped(invitation->PairingToken)) {
    return fail(kInvalidInvitation);
  }
  auto expires = expiry(invitation->ExpiresAt);
  if (!expires || *expires <= now || *expires > now.plusSeconds(kMaxInvitationLifetimeSeconds)) {
    return fail(kInvitationLifetime);
  }
  return invitation;
}

}  // namespace korva::pairing
