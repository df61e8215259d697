#pragma once
// `pair`: turns a new or empty directory into a private companion directory enrolled with the
// wallet service.
#include <ostream>
#include <string>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/settings.hpp"
#include "net/client.hpp"

namespace korva::pairing {

inline constexpr std::string_view kDirectoryNotEmpty =
    "data directory already contains a pairing or is not private; refusing replacement";
inline constexpr std::string_view kDirectoryNotPrivate = "companion directory is not private to this user";
inline constexpr std::string_view kInvalidEnrollment = "invalid enrollment";

// What the user asked for: the invitation file, the companion directory and the node label.
struct PairRequest {
  std::string invite;
  std::string dataDir;
  std::string label;
};

// Reads the invitation, makes the directory private, enrols with the wallet service through `client`
// under `context`, writes pairing.json and prints the success line on `out`.
Status pair(const Context& context, net::Client& client, const Settings& settings, const PairRequest& request,
            std::ostream& out);

}  // namespace korva::pairing
