/*
 * Issues pairing tokens and redeems them, with files as the shared state. mint() stores just the
 * expiry, in a file named by the token's digest, and returns the token itself in the invitation.
 * redeem() hashes a presented token to find that file and, on success, renames it from .json to
 * .used, which later calls recognise.
 */
#include "wallet/pairing_tokens.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "wallet/files.hpp"
#include "wallet/identifiers.hpp"

namespace korva::wallet {

namespace {
constexpr std::string_view kMintFailed = "pairing token could not be stored";
constexpr std::string_view kInvitationUnwritable = "invitation file could not be written";
}  // namespace

PairingTokens::PairingTokens(std::filesystem::path stateDir) : directory_(std::move(stateDir) / "pairing-tokens") {}

Result<boost::json::object> PairingTokens::mint(const std::string& origin, std::int64_t lifetimeSeconds) {
  std::error_code ec;
  std::filesystem::create_directories(directory_, ec);
  if (ec) return fail(kMintFailed);
  std::string token = randomToken();
  std::int64_t expiresAt = nowMilliseconds() + lifetimeSeconds * 1000;
  boost::json::object record{{"expiresAt", expiresAt}};
  if (!replaceFile(directory_ / (sha256Hex(token) + ".json"), boost::json::serialize(record))) return fail(kMintFailed);
  return boost::json::object{
      {"version", kInvitationVersion}, {"walletOrigin", origin}, {"pairingToken", token}, {"expiresAt", expiresAt}};
}

Redeemed PairingTokens::redeem(const std::string& token, std::int64_t now) {
  // The digest, not the token, enters the path, so slashes or dots in a presented token cannot
  // name another file.
  std::string name = sha256Hex(token);
  std::filesystem::path pending = directory_ / (name + ".json");
  std::filesystem::path used = directory_ / (name + ".used");
  auto text = readFile(pending);
  if (!text) return std::filesystem::exists(used) ? Redeemed::used : Redeemed::unknown;
  boost::system::error_code ec;
  boost::json::value record = boost::json::parse(*text, ec);
  const boost::json::value* expiresAt = ec || !record.is_object() ? nullptr : record.as_object().if_contains("expiresAt");
  if (expiresAt == nullptr || !expiresAt->is_int64()) return Redeemed::unknown;
  // A token is expired at the very millisecond expiresAt names. Its file stays, so asking again
  // gives the same answer.
  if (now >= expiresAt->as_int64()) return Redeemed::expired;
  std::error_code renamed;
  std::filesystem::rename(pending, used, renamed);
  // Two callers may both get past the checks; the second finds no file to rename and is told used.
  // Other rename failures end the same way, so accepted is returned only after the file has moved.
  return renamed ? Redeemed::used : Redeemed::accepted;
}

std::filesystem::path defaultInvitationPath(const std::filesystem::path& stateDir, const boost::json::object& invitation) {
  // at() throws when the member is absent, so pass an object shaped like the one mint() returns.
  std::string token(invitation.at("pairingToken").as_string());
  return stateDir / "invitations" / ("invitation-" + sha256Hex(token).substr(0, 12) + ".json");
}

Status writeInvitation(const std::filesystem::path& path, const boost::json::object& invitation) {
  std::error_code ec;
  // A bare file name has no parent directory to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec || !replaceFile(path, boost::json::serialize(invitation))) return fail(kInvitationUnwritable);
  return {};
}

}  // namespace korva::wallet
