// The test builds' wallet origin: KORVAVESK_TEST_WALLET_ORIGIN when set, else the built one; and the
// shorter limits a test asks for (KORVAVESK_TEST_*_LIMIT_MS). Linked into korvavesk-local-quick and
// korvavesk-local-endurance only, never into a program that ships.
#include <array>
#include <charconv>
#include <string_view>

#include "core/settings.hpp"

namespace korva {
namespace {

constexpr std::string_view kVariable = "KORVAVESK_TEST_WALLET_ORIGIN=";
constexpr std::string_view kBadOrigin =
    "KORVAVESK_TEST_WALLET_ORIGIN must be an https origin such as https://127.0.0.1:8443";
constexpr std::string_view kBadLimit =
    "a KORVAVESK_TEST_*_LIMIT_MS variable must be a whole number of milliseconds from 1 to 600000";

using Limit = std::optional<std::chrono::milliseconds> Settings::TestLimits::*;
struct LimitVariable {
  std::string_view prefix;  // the name and "="
  Limit limit;
};
constexpr std::array<LimitVariable, 2> kLimitVariables{{
    {"KORVAVESK_TEST_REQUEST_LIMIT_MS=", &Settings::TestLimits::request},
    {"KORVAVESK_TEST_DESKTOP_REQUEST_LIMIT_MS=", &Settings::TestLimits::desktopRequest},
}};

std::optional<std::chrono::milliseconds> milliseconds(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > 600000) return std::nullopt;
  return std::chrono::milliseconds(value);
}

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
    for (const LimitVariable& variable : kLimitVariables) {
      if (!entry.starts_with(variable.prefix)) continue;
      auto limit = milliseconds(std::string_view(entry).substr(variable.prefix.size()));
      if (!limit) return fail(kBadLimit);
      settings.testLimits.*variable.limit = *limit;
    }
    if (!entry.starts_with(kVariable)) continue;
    const std::string_view origin = std::string_view(entry).substr(kVariable.size());
    if (origin.empty()) continue;
    if (!plainOrigin(origin)) return fail(kBadOrigin);
    settings.walletOrigin = std::string(origin);
  }
  return settings;
}

}  // namespace korva
