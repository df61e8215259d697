/*
 * Checks how an object's owner and access list are judged, and the text from which a private list
 * is made. The objects are plain descriptions, so no real file or account is needed. Cases that
 * break two rules at once fix the order of judgement: the owner comes first, then the presence and
 * size of the list, then its entries one by one, where the first bad one decides the error.
 */
#include "platform/access_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace korva::platform {
namespace {

const std::string kUser = "S-1-5-21-1004336348-1177238915-682003330-1001";
// Differs from kUser in the last digit alone, so only a comparison of the whole text tells them
// apart.
const std::string kOtherUser = "S-1-5-21-1004336348-1177238915-682003330-1002";
const std::string kAdministrators = "S-1-5-32-544";
const std::string kEveryone = "S-1-1-0";
const std::string kSystem(kLocalSystem);

constexpr std::uint8_t kAccessAllowedObject = 5;
constexpr std::uint8_t kAccessAllowedCallback = 9;

AccessEntry allowed(const std::string& trustee) { return {.type = kAccessAllowed, .trustee = trustee}; }
AccessEntry denied(const std::string& trustee) { return {.type = kAccessDenied, .trustee = trustee}; }
// The trustee is the user, so the type is the only thing to refuse.
AccessEntry ofType(std::uint8_t type) { return {.type = type, .trustee = kUser}; }
AccessEntry unreadable() { return {.fetched = false}; }

// Holds the owner and the list's presence right, so that the entries alone decide.
AccessDescription ownedByUser(std::vector<AccessEntry> entries) {
  return {.owner = kUser, .list = AccessList::present, .entries = std::move(entries)};
}

TEST(AccessRules, JudgeTheDescribedObject) {
  struct Case {
    const char* name;
    AccessDescription description;
    std::string_view want;  // empty: accepted
  };
  const std::vector<AccessEntry> thirtyTwo(32, allowed(kUser));
  std::vector<AccessEntry> thirtyTwoThenUnreadable = thirtyTwo;
  // The 33rd entry cannot be read, yet the size error is wanted: the count is checked before any
  // entry.
  thirtyTwoThenUnreadable.push_back(unreadable());
  // An empty list is accepted because it grants access to nobody, while a null one is refused
  // because Windows takes it as access for everyone. Entries that deny are accepted whoever they
  // name. Identifiers are compared with case, so s-1-5-18 is not local system.
  const Case cases[] = {
      {"user and local system", ownedByUser({allowed(kUser), allowed(kSystem)}), ""},
      {"empty list", ownedByUser({}), ""},
      {"32 entries", ownedByUser(thirtyTwo), ""},
      {"33 entries, all for the user", ownedByUser(std::vector<AccessEntry>(33, allowed(kUser))), kNeedsPrivateList},
      {"33 entries counted before any is read", ownedByUser(thirtyTwoThenUnreadable), kNeedsPrivateList},
      {"null list", {.owner = kUser, .list = AccessList::null}, kNeedsPrivateList},
      {"no list", {.owner = kUser, .list = AccessList::absent}, kNeedsPrivateList},
      {"denied for everyone", ownedByUser({allowed(kUser), denied(kEveryone), allowed(kSystem)}), ""},
      {"denied for everyone first", ownedByUser({denied(kEveryone), allowed(kUser)}), ""},
      {"administrators allowed", ownedByUser({allowed(kUser), allowed(kSystem), allowed(kAdministrators)}), kNotPrivate},
      {"another user allowed", ownedByUser({allowed(kOtherUser)}), kNotPrivate},
      {"local system in another case", ownedByUser({allowed("s-1-5-18")}), kNotPrivate},
      {"object entry first", ownedByUser({ofType(kAccessAllowedObject), allowed(kAdministrators)}), kUnsupportedList},
      {"callback entry first", ownedByUser({ofType(kAccessAllowedCallback), allowed(kAdministrators)}), kUnsupportedList},
      {"foreign entry before an unsupported one", ownedByUser({allowed(kEveryone), ofType(kAccessAllowedObject)}), kNotPrivate},
      {"unreadable entry", ownedByUser({unreadable(), allowed(kAdministrators)}), kCannotReadList},
      {"absent owner", {.owner = std::nullopt, .list = AccessList::present, .entries = {allowed(kUser)}}, kDifferentOwner},
      {"different owner", {.owner = kOtherUser, .list = AccessList::present, .entries = {allowed(kUser)}}, kDifferentOwner},
      {"different owner and null list", {.owner = kOtherUser, .list = AccessList::null}, kDifferentOwner},
      {"owner in another case", {.owner = "s" + kUser.substr(1), .list = AccessList::present}, kDifferentOwner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status judged = judgeAccessList(kUser, c.description);
    if (c.want.empty()) {
      EXPECT_TRUE(judged) << judged.error().text();
    } else {
      // Ends the test if a bad object is accepted, before an error is asked of it.
      ASSERT_FALSE(judged);
      EXPECT_EQ(judged.error(), c.want);
    }
  }
}

TEST(AccessRules, PrivateListText) {
  // In this notation P shuts out entries inherited from the parent, FA is full access and SY is
  // local system.
  EXPECT_EQ(privateAccessListText(kUser, false), "D:P(A;;FA;;;" + kUser + ")(A;;FA;;;SY)");
  // OICI makes files and directories created inside inherit the entry.
  EXPECT_EQ(privateAccessListText(kUser, true), "D:P(A;OICI;FA;;;" + kUser + ")(A;OICI;FA;;;SY)");
}

}  // namespace
}  // namespace korva::platform
