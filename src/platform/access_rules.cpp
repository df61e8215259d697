#include "platform/access_rules.hpp"

#include "platform/platform.hpp"

namespace korva::platform {

Status judgeAccessList(std::string_view currentUser, const AccessDescription& description) {
  if (!description.owner || *description.owner != currentUser) return fail(kDifferentOwner);
  if (description.list != AccessList::present || description.entries.size() > kMaxAccessEntries) {
    return fail(kNeedsPrivateList);
  }
  for (const AccessEntry& entry : description.entries) {
    if (!entry.fetched) return fail(kCannotReadList);
    if (entry.type == kAccessDenied) continue;
    if (entry.type != kAccessAllowed) return fail(kUnsupportedList);
    // Masks and inheritance flags are not weighed: an entry for anyone else is refused even when
    // it grants nothing today, since it takes only a change of mask to grant something.
    if (entry.trustee != currentUser && entry.trustee != kLocalSystem) return fail(kNotPrivate);
  }
  return {};
}

std::string privateAccessListText(std::string_view currentUser, bool directory) {
  const std::string_view inherit = directory ? "OICI" : "";
  std::string text = "D:P(A;";
  text += inherit;
  text += ";FA;;;";
  text += currentUser;
  text += ")(A;";
  text += inherit;
  text += ";FA;;;SY)";
  return text;
}

}  // namespace korva::platform
