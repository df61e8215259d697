#pragma once
// Another local user, for the tests that play one against the companion's owner: found, or made when
// the test runs as root (a system account without a home or a login), and programs run as that user.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "support/session.hpp"

namespace korva::testsupport {

inline constexpr std::string_view kOtherUserName = "korva-other";

struct OtherUser {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
};

// The user `name`, made with useradd when missing; fails with the reason (for a skip) when this
// process is not root (only root can run a program as another user) or the user cannot be made.
Result<OtherUser> otherUser(std::string_view name = kOtherUserName);

// `spec` run as `user`: its user and group ids and no supplementary group (through setpriv, which
// changes them and executes the program), with the environment `spec` gives.
SessionSpec asUser(const OtherUser& user, SessionSpec spec);

}  // namespace korva::testsupport
