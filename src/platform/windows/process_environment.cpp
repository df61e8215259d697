#include "platform/process_environment.hpp"

#include <windows.h>
// psapi.h after windows.h, whose types it uses; GetProcessMemoryInfo is kernel32's since Windows 7.
#include <psapi.h>

#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"

namespace korva::platform {

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  // NUL-terminated entries, one after another, ended by an empty one.
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    entries.push_back(utf8Text(text));
    entry += text.size() + 1;
  }
  ::FreeEnvironmentStringsW(block);
  return entries;
}

Result<Path> ownExecutable() {
  // The path's length is not known in advance; grow until it fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return fail(systemError("executable path", ::GetLastError()));
    if (length < buffer.size()) {
      buffer.resize(length);
      return Path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::uint64_t residentMemoryBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters))) return 0;
  return counters.WorkingSetSize;
}

}  // namespace korva::platform
