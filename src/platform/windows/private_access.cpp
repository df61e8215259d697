// The Windows form of the private-object rules: read the object's owner and access list into the
// neutral description that access_rules judges, and apply the protected two-entry list.
#include <windows.h>
// sddl.h and aclapi.h need windows.h first.
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/access_rules.hpp"
#include "platform/platform.hpp"
#include "platform/windows/access_stand_in.hpp"
#include "platform/windows/file_info.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/text.hpp"

namespace korva::platform {
namespace {

// None in the product; set before main, and only then, by a test flavour under Wine.
constinit const AccessStandIn* accessStandIn = nullptr;

struct LocalFreer {
  void operator()(void* memory) const noexcept { ::LocalFree(memory); }
};
template <class T>
using LocalMemory = std::unique_ptr<T, LocalFreer>;

std::optional<std::string> sidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return std::nullopt;
  const LocalMemory<wchar_t> owned(text);
  return utf8Text(text);
}

// The user of the process token (never a thread's impersonation token), read afresh on every call.
std::optional<std::string> currentUser() {
  // The token user's size is not known in advance: start small and grow to what the system asks.
  std::vector<unsigned char> buffer(50);
  for (;;) {
    DWORD needed = 0;
    if (::GetTokenInformation(::GetCurrentProcessToken(), TokenUser, buffer.data(),
                              static_cast<DWORD>(buffer.size()), &needed)) {
      break;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) return std::nullopt;
    buffer.resize(needed);
  }
  return sidText(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
}

// The owner and access list of the object open as `object` in neutral terms; none when they cannot
// be read at all.
std::optional<AccessDescription> describe(HANDLE object) {
  PSECURITY_DESCRIPTOR system = nullptr;
  if (::GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, nullptr, nullptr, &system) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // A self-relative copy of our own, so the system's buffer is released at once.
  const DWORD length = ::GetSecurityDescriptorLength(system);
  std::vector<unsigned char> copy(static_cast<const unsigned char*>(system),
                                  static_cast<const unsigned char*>(system) + length);
  ::LocalFree(system);
  PSECURITY_DESCRIPTOR descriptor = copy.data();

  AccessDescription description;
  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE;
  if (::GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) && owner != nullptr) {
    description.owner = sidText(owner);
  }

  BOOL present = FALSE;
  PACL list = nullptr;
  BOOL listDefaulted = FALSE;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &list, &listDefaulted) || !present) {
    description.list = AccessList::absent;
    return description;
  }
  if (list == nullptr) {
    description.list = AccessList::null;
    return description;
  }
  description.list = AccessList::present;
  // The rules refuse a list this long before looking at any entry, so there is no need to read them.
  if (list->AceCount > kMaxAccessEntries) {
    description.entries.resize(list->AceCount);
    return description;
  }
  for (DWORD index = 0; index < list->AceCount; ++index) {
    AccessEntry entry;
    void* raw = nullptr;
    if (!::GetAce(list, index, &raw) || raw == nullptr) {
      entry.fetched = false;
    } else {
      const auto* header = static_cast<const ACE_HEADER*>(raw);
      entry.type = header->AceType;
      if (entry.type == kAccessAllowed) {
        // The identifier follows the 4-byte header and the 4-byte access mask.
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        PSID trustee = const_cast<DWORD*>(&allowed->SidStart);
        entry.trustee = sidText(trustee).value_or("");
      }
    }
    description.entries.push_back(std::move(entry));
    if (!description.entries.back().fetched) break;
  }
  return description;
}

}  // namespace

void installAccessStandIn(const AccessStandIn& standIn) noexcept { accessStandIn = &standIn; }

Status privatePermissions(const Path& path, const FileInfo& info) {
  if (accessStandIn != nullptr) return accessStandIn->judge(path, info);
  const auto user = currentUser();
  if (!user) return fail(kCannotVerifyOwnership);
  // The list judged is that of the object the caller examined: opened without following a link and
  // held while it is read, and refused when the name leads elsewhere by now.
  const Handle object(openObject(path, READ_CONTROL | FILE_READ_ATTRIBUTES, OPEN_EXISTING));
  if (!object.valid()) return fail(kCannotVerifyPermissions);
  const auto opened = handleInfo(object.get(), path);
  if (!opened || opened->identity != info.identity || opened->kind != info.kind) return fail(kCannotVerifyPermissions);
  const auto description = describe(object.get());
  if (!description) return fail(kCannotVerifyPermissions);
  return judgeAccessList(*user, *description);
}

Status protectPrivatePath(const Path& path, bool directory) {
  const auto user = currentUser();
  if (!user) return fail(kCannotIdentifyOwner);
  const std::wstring text = wideText(privateAccessListText(*user, directory));
  PSECURITY_DESCRIPTOR built = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &built, nullptr)) {
    return fail(kCannotConstructList);
  }
  const LocalMemory<void> owned(built);
  BOOL present = FALSE;
  PACL list = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetSecurityDescriptorDacl(built, &present, &list, &defaulted) || !present || list == nullptr) {
    return fail(kCannotConstructList);
  }
  // DACL | PROTECTED_DACL (0x80000004): the list replaces the old one and nothing is inherited from
  // the parent any more; owner, group and audit list stay as they are.
  std::wstring target = path.native();
  if (::SetNamedSecurityInfoW(target.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              list, nullptr) != ERROR_SUCCESS) {
    return fail(kCannotProtect);
  }
  if (accessStandIn != nullptr) return accessStandIn->protect(path, directory);
  return {};
}

Status OpenFile::protect() {
  // Through the name, once it is known to lead to this very file. Setting the list through the handle
  // (SetSecurityInfo, SetKernelObjectSecurity) is refused under Wine, where this build is tested, so
  // the check and then the named call is what is shown to work; a swap of the name between the two
  // is the window left.
  auto opened = info();
  auto named = examine(path_);
  if (!opened || !named || named->kind != FileKind::regular || named->identity != opened->identity) {
    return fail(kCannotProtect);
  }
  return protectPrivatePath(path_, false);
}

}  // namespace korva::platform
