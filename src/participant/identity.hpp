#pragma once
// The node identity: the participant's wallet key pair and the password of its local API, made on
// the first start in a companion directory and kept in identity.json for every later one.
#include <string>
#include <string_view>

#include "consensus/manifest.hpp"
#include "core/error.hpp"
#include "json/schema.hpp"
#include "platform/platform.hpp"

namespace korva::participant {

inline constexpr std::string_view kIdentityFileName = "identity.json";
inline constexpr std::string_view kIdentityMismatch = "local identity does not match this paired chain";

struct Identity {
  std::string Genesis;
  std::string Wallet;       // "0x" and 40 lower-case hex digits
  std::string Public;       // Ed25519 public key, 64 lower-case hex digits
  std::string Private;      // Ed25519 seed, 64 lower-case hex digits
  std::string APIPassword;  // 32 random bytes in hex when made here

  friend bool operator==(const Identity&, const Identity&) = default;
};

// Loads identity.json from `companionDirectory`, or makes and stores a new identity when there is
// none. A stored identity is used only while it belongs to the manifest's chain and its password is
// token-shaped; it is never rewritten.
Result<Identity> ownIdentity(const platform::Path& companionDirectory, const consensus::Manifest& manifest);

// identity.json's bytes: compact, members in field order, no final line break.
std::string encodeIdentity(const Identity& identity);

}  // namespace korva::participant

namespace korva {

template <>
struct json::Schema<participant::Identity> {
  static constexpr auto fields = std::tuple{
      field("genesis", &participant::Identity::Genesis),
      field("wallet", &participant::Identity::Wallet),
      field("public", &participant::Identity::Public),
      field("private", &participant::Identity::Private),
      field("apiPassword", &participant::Identity::APIPassword),
  };
};

}  // namespace korva
