#include "platform/browser.hpp"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/text.hpp"

namespace korva::platform {

Status openInBrowser(std::string_view url, const std::vector<std::string>&) {
  const std::wstring wide = wideText(url);
  // Values above 32 mean the shell handed the link on.
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr,
                                                                SW_SHOWNORMAL));
  if (result <= 32) return fail(kNoBrowser);
  return {};
}

}  // namespace korva::platform
