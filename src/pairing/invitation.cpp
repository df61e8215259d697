#include "pairing/invitation.hpp"

#include <span>

#include "json/decode.hpp"
#include "pairing/token_shape.hpp"
#include "platform/platform.hpp"

namespace korva::pairing {
namespace {

// The file as the user named it: a link is followed and a process substitution (--invite <(...))
// is read like a file, but a named pipe that nobody writes gives up at once instead of hanging.
Result<std::string> readInvitationBytes(const std::string& path) {
  auto file = platform::openUserFile(platform::utf8Path(path));
  if (!file) return fail(kInvitationUnreadable);
  // One byte past the limit is read so that a longer file is recognised.
  std::string bytes(kMaxInvitationBytes + 1, '\0');
  std::size_t used = 0;
  while (used < bytes.size()) {
    auto count = file->read(std::span(bytes).subspan(used));
    if (!count) return fail(kInvitationUnreadable);
    if (*count == 0) break;
    used += *count;
  }
  bytes.resize(used);
  if (bytes.size() > kMaxInvitationBytes) return fail(kInvitationUnreadable);
  if (bytes.empty()) {
    // An empty pipe or device had nothing to give; an empty file is an invalid invitation.
    auto info = file->info();
    if (!info || info->kind != platform::FileKind::regular) return fail(kInvitationUnreadable);
  }
  return bytes;
}

}  // namespace

Result<Invitation> readInvitation(const std::string& path, const Settings& settings, Instant now) {
  auto bytes = readInvitationBytes(path);
  if (!bytes) return fail(bytes.error());
  return parseInvitation(*bytes, settings, now);
}

Result<Invitation> parseInvitation(std::string_view text, const Settings& settings, Instant now) {
  auto invitation = json::decode<Invitation>(text);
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
