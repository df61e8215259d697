#include "support/other_user.hpp"

#include <pwd.h>
#include <unistd.h>

#include <chrono>

#include "support/child_process.hpp"

namespace korva::testsupport {
namespace {

std::optional<OtherUser> lookUp() {
  const std::string name(kOtherUserName);
  // getpwnam_r: the tests may run their cases on several threads.
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return std::nullopt;
  return OtherUser{.uid = entry.pw_uid, .gid = entry.pw_gid};
}

}  // namespace

Result<OtherUser> otherUser() {
  if (auto user = lookUp()) return *user;
  if (::geteuid() != 0) {
    return fail("no user " + std::string(kOtherUserName) + " and not root, so none can be made for this test");
  }
  auto made = runProgram("/usr/sbin/useradd",
                         {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", std::string(kOtherUserName)},
                         std::chrono::seconds(60));
  // Another test process may have made it at the same moment (useradd then ends with 9).
  if (auto user = lookUp()) return *user;
  return fail("cannot make the user " + std::string(kOtherUserName) + " with useradd" +
              (made ? " (status " + std::to_string(*made) + ")" : ": " + made.error().text()));
}

SessionSpec asUser(const OtherUser& user, SessionSpec spec) {
  std::vector<std::string> arguments{"--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid),
                                     "--clear-groups", "--", spec.executable.string()};
  arguments.insert(arguments.end(), spec.arguments.begin(), spec.arguments.end());
  spec.executable = "/usr/bin/setpriv";
  spec.arguments = std::move(arguments);
  return spec;
}

}  // namespace korva::testsupport
