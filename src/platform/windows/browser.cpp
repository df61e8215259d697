/*
 * Finds a temporary directory from the given entries, falling back to the system's answer and then
 * to the current directory, and hands links to the Windows shell.
 */
#include "platform/browser.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "platform/windows/text.hpp"

namespace korva::platform {

Path runtimeDirectory(const std::vector<std::string>& environment) {
  for (std::string_view name : {"TEMP", "TMP"}) {
    for (const std::string& entry : environment) {
      // Requiring '=' right after the name keeps TEMP from matching "TEMPORARY=x"; the size check
      // comes first so the index stays in range.
      if (entry.size() <= name.size() || entry[name.size()] != '=') continue;
      // Windows names its variables without regard to case.
      if (_strnicmp(entry.c_str(), name.data(), name.size()) != 0) continue;
      Path path = utf8Path(std::string_view(entry).substr(name.size() + 1));
      // An empty or relative value is passed over and the search goes on, from TEMP to TMP.
      if (path.is_absolute()) return path;
    }
  }
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  // A length above MAX_PATH would be the size needed, not a path in the buffer.
  if (length > 0 && length <= MAX_PATH) return Path(std::wstring(buffer, length));
  return Path(L".");
}

Status openInBrowser(std::string_view url, const std::vector<std::string>&) {
  const std::wstring wide = wideText(url);
  // Values above 32 mean the shell handed the link on.
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr,
                                                                SW_SHOWNORMAL));
  if (result <= 32) return fail(kNoBrowser);
  return {};
}

}  // namespace korva::platform
