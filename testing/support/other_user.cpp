/*
 * Finds or makes a local account and rewrites a SessionSpec so that its program runs under that
 * account. otherUser() looks the name up, runs useradd only when it is missing, then looks again
 * for the ids. asUser() starts nothing itself; it only changes the spec that a Session is later
 * given.
 */
#include "support/other_user.hpp"

#include <pwd.h>
#include <unistd.h>

#include <chrono>

#include "support/child_process.hpp"

namespace korva::testsupport {
namespace {

std::optional<OtherUser> lookUp(const std::string& name) {
  // getpwnam_r: the tests may run their cases on several threads.
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // A name that does not exist gives 0 with a null `found`, so the return value alone is not
  // enough.
  if (::getpwnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return std::nullopt;
  return OtherUser{.uid = entry.pw_uid, .gid = entry.pw_gid};
}

}  // namespace

Result<OtherUser> otherUser(std::string_view wanted) {
  const std::string name(wanted);
  if (::geteuid() != 0) return fail("not root, so this test can neither make nor act as the user " + name);
  if (auto user = lookUp(name)) return *user;
  auto made = runProgram("/usr/sbin/useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name},
                         std::chrono::seconds(60));
  // Another test process may have made it at the same moment (useradd then ends with 9).
  if (auto user = lookUp(name)) return *user;
  return fail("cannot make the user " + name + " with useradd" +
              (made ? " (status " + std::to_string(*made) + ")" : ": " + made.error().text()));
}

SessionSpec asUser(const OtherUser& user, SessionSpec spec) {
  // With uid 998, gid 997 and program /bin/cat this gives setpriv --reuid=998 --regid=997
  // --clear-groups -- /bin/cat. The "--" keeps the program's own options from being read by
  // setpriv.
  std::vector<std::string> arguments{"--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid),
                                     "--clear-groups", "--", spec.executable.string()};
  arguments.insert(arguments.end(), spec.arguments.begin(), spec.arguments.end());
  spec.executable = "/usr/bin/setpriv";
  spec.arguments = std::move(arguments);
  return spec;
}

}  // namespace korva::testsupport
