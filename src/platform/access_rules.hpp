#pragma once
// The Windows rules for a private object, over a neutral description of its security descriptor.
// The Windows form of privatePermissions reads the descriptor into this description and lets these
// rules decide, so the rules themselves run, and are tested, on every platform.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace korva::platform {

// The well-known identifier of the local system account, the one other account that may be allowed.
inline constexpr std::string_view kLocalSystem = "S-1-5-18";
inline constexpr std::size_t kMaxAccessEntries = 32;

// Type bytes of an access entry's header; every other type is refused.
inline constexpr std::uint8_t kAccessAllowed = 0;
inline constexpr std::uint8_t kAccessDenied = 1;

struct AccessEntry {
  bool fetched = true;  // false when the entry at this index could not be read
  std::uint8_t type = kAccessAllowed;
  std::string trustee;  // the identifier in string form; read for access-allowed entries only
};

enum class AccessList { absent, null, present };

struct AccessDescription {
  std::optional<std::string> owner;  // in string form; empty when absent or unreadable
  AccessList list = AccessList::present;
  std::vector<AccessEntry> entries;  // one per index of a present list
};

// Accepts the description only if `currentUser` owns the object and the access list allows nobody
// but that user and the local system account; the first broken rule decides the text.
Status judgeAccessList(std::string_view currentUser, const AccessDescription& description);

// The definition-language text of the protected list that grants full control to `currentUser`
// and the local system account only; on a directory both entries are inherited by new objects.
std::string privateAccessListText(std::string_view currentUser, bool directory);

}  // namespace korva::platform
