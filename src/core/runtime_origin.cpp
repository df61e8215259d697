// The test builds' wallet origin: KORVAVESK_TEST_WALLET_ORIGIN when set, else the built one. Linked
// into korvavesk-local-quick and korvavesk-local-endurance only, never into a program that ships.
#include <string_view>

#include "core/settings.hpp"

namespace korva {
namespace {

constexpr std::string_view kVariable = "KORVAVESK_TEST_WALLET_ORIGIN=";
constexpr std::string_view kBadOrigin =
    "KORVAVESK_TEST_WALLET_ORIGIN must be an https origin such as https://127.0.0.1:8443";

// "https://" and a host of lower-case letters, digits, dots and hyphens, with an optional port; no path.
bool plainOrigin(std::string_view origin) {
  constexpr std::string_view scheme = "https://";
  if (!origin.starts_with(scheme)) return false;
  std::string_view authority = origin.substr(scheme.size());
  const std::size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  const std::string_view port = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon + 1);
  if (host.empty() || host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") != std::string_view::npos) {
    return false;
  }
  if (colon == std::string_view::npos) return true;
  return !port.empty() && port.size() <= 5 && port.front() != '0' &&
         port.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

Result<Settings> runSettings(std::span<const std::string> environment) {
  Settings settings = builtSettings();
  for (const std::string& entry : environment) {
    if (!entry.starts_with(kVariable)) continue;
    const std::string_view origin = std::string_view(entry).substr(kVariable.size());
    if (origin.empty()) continue;
    if (!plainOrigin(origin)) return fail(kBadOrigin);
    settings.walletOrigin = std::string(origin);
  }
  return settings;
}

}  // namespace korva
